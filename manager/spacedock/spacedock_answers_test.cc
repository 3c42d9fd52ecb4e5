#include "manager/spacedock/spacedock_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrowind {
namespace {

// A mod as SpaceDock answers it, with the fields the manager ignores too; `replace` swaps one
// text for another to make the shapes below.
std::string mod_json(const std::string& from = "", const std::string& to = "") {
  std::string text = R"({"id": 4074, "name": "Compendium", "game": "Kitten Space Agency",
    "game_id": 22409, "author": "Purrline", "shared_authors": [], "short_description": "A guide",
    "description": "Long **markdown**", "downloads": 1234, "followers": 5, "license": "MIT",
    "url": "/mod/4074/Compendium", "default_version_id": 8001,
    "versions": [
      {"id": 8002, "friendly_version": "0.9.11", "game_version": "2026.8.6.1",
       "download_path": "/mod/4074/Compendium/download/0.9.11", "created": "2026-08-07T10:00:00",
       "changelog": "", "downloads": 1},
      {"id": 8001, "friendly_version": "0.9.10", "game_version": "2026.8.5.5168",
       "download_path": "/mod/4074/Compendium/download/0.9.10", "created": "2026-08-01T10:00:00",
       "changelog": null, "downloads": 1000}]})";
  if (!from.empty()) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

TEST(SpaceDockAnswersTest, ReadsAModWithItsVersions) {
  const auto mod = parse_mod(mod_json());
  ASSERT_TRUE(mod.ok()) << mod.reason();
  EXPECT_EQ(mod->id, 4074);
  EXPECT_EQ(mod->name, "Compendium");
  EXPECT_EQ(mod->author, "Purrline");
  EXPECT_EQ(mod->short_description, "A guide");
  EXPECT_EQ(mod->downloads, 1234);
  EXPECT_EQ(mod->game_id, 22409);
  ASSERT_EQ(mod->versions.size(), 2u);
  EXPECT_EQ(mod->versions[0].friendly_version, "0.9.11");
  // The default version is the author's choice, here not the newest.
  const SpaceDockVersion& chosen = default_version(*mod);
  EXPECT_EQ(chosen.id, 8001);
  EXPECT_EQ(chosen.game_version, "2026.8.5.5168");
  EXPECT_EQ(chosen.download_path, "/mod/4074/Compendium/download/0.9.10");
}

TEST(SpaceDockAnswersTest, OptionalTextMayBeNullOrMissing) {
  const auto mod = parse_mod(
      mod_json(R"("author": "Purrline", "shared_authors": [], "short_description": "A guide",)",
               R"("author": null,)"));
  ASSERT_TRUE(mod.ok()) << mod.reason();
  EXPECT_EQ(mod->author, "");
  EXPECT_EQ(mod->short_description, "");
  const auto no_game =
      parse_mod(mod_json(R"("game_version": "2026.8.5.5168")", R"("game_version": null)"));
  ASSERT_TRUE(no_game.ok()) << no_game.reason();
  EXPECT_EQ(default_version(*no_game).game_version, "");
}

// Each shape is refused with the reason given (a part of it).
struct Shape {
  const char* what;
  std::string text;
  const char* reason;
};

TEST(SpaceDockAnswersTest, RefusesEveryShapeItCannotUse) {
  const std::vector<Shape> shapes{
      {"empty", "", "the answer is not JSON"},
      {"cut short", mod_json().substr(0, 100), "the answer is not JSON"},
      {"a web page", "\n  <!DOCTYPE html><html><body>502 Bad Gateway</body></html>",
       "the answer is a web page, not JSON"},
      {"an error object", R"({"error": true, "reason": "Mod not found"})", "id is not an integer"},
      {"a list", "[" + mod_json() + "]", "the answer is not a mod"},
      {"id as text", mod_json(R"("id": 4074)", R"("id": "4074")"), "id is not an integer"},
      {"id a fraction", mod_json(R"("id": 4074)", R"("id": 4074.5)"), "id is not an integer"},
      {"id zero", mod_json(R"("id": 4074)", R"("id": 0)"), "id is not an id"},
      {"id too large", mod_json(R"("id": 4074)", R"("id": 18446744073709551615)"),
       "id is not an integer SpaceDock uses"},
      {"no name", mod_json(R"("name": "Compendium", )", ""), "name is not a string"},
      {"empty name", mod_json(R"("name": "Compendium")", R"("name": "")"), "name is not a name"},
      {"author a number", mod_json(R"("author": "Purrline")", R"("author": 5)"),
       "author is not a string"},
      {"negative downloads", mod_json(R"("downloads": 1234)", R"("downloads": -1)"),
       "downloads is not a count"},
      {"no game", mod_json(R"("game_id": 22409,)", ""), "game_id is not an integer"},
      {"versions missing", mod_json(R"("versions": [)", R"("other": [)"), "versions is not a list"},
      {"versions an object", mod_json(R"("versions": [)", R"("versions": {"a": [)") + "}",
       "versions is not a list"},
      {"no versions",
       R"({"id": 1, "name": "A", "game_id": 2, "default_version_id": 3, "versions": []})",
       "the mod has no version with its default_version_id"},
      {"default not among them",
       mod_json(R"("default_version_id": 8001)", R"("default_version_id": 9)"),
       "the mod has no version with its default_version_id"},
      {"version not an object", mod_json(R"({"id": 8002)", R"(7, {"id": 8002)"),
       "versions[0] is not a version"},
      {"version id as text", mod_json(R"("id": 8002)", R"("id": "8002")"),
       "versions[0].id is not an integer"},
      {"no friendly version", mod_json(R"("friendly_version": "0.9.11", )", ""),
       "versions[0].friendly_version is not a string"},
      {"download path a number",
       mod_json(R"("download_path": "/mod/4074/Compendium/download/0.9.11")",
                R"("download_path": 5)"),
       "versions[0].download_path is not a string"},
      {"download path elsewhere",
       mod_json(R"("/mod/4074/Compendium/download/0.9.11")", R"("https://evil.example/x.zip")"),
       "versions[0].download_path is not a path on SpaceDock"},
      {"download path to another host",
       mod_json(R"("/mod/4074/Compendium/download/0.9.11")", R"("//evil.example/x.zip")"),
       "versions[0].download_path is not a path on SpaceDock"},
  };
  for (const Shape& shape : shapes) {
    const auto mod = parse_mod(shape.text);
    ASSERT_FALSE(mod.ok()) << shape.what;
    EXPECT_NE(mod.reason().find(shape.reason), std::string::npos)
        << shape.what << ": " << mod.reason();
  }
}

TEST(SpaceDockAnswersTest, ListsAndPagesNameTheMemberThatIsWrong) {
  const std::string good = mod_json();
  const std::string bad = mod_json(R"("game_id": 22409)", R"("game_id": null)");
  const auto list = parse_mod_list("[" + good + "," + good + "]");
  ASSERT_TRUE(list.ok()) << list.reason();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_TRUE(parse_mod_list("[]").ok());

  const std::vector<Shape> shapes{
      {"list with a bad mod", "[" + good + "," + bad + "]",
       "the answer[1].game_id is not an integer"},
      {"list an object", good, "the answer is not a list of mods"},
  };
  for (const Shape& shape : shapes) {
    const auto mods = parse_mod_list(shape.text);
    ASSERT_FALSE(mods.ok()) << shape.what;
    EXPECT_NE(mods.reason().find(shape.reason), std::string::npos) << mods.reason();
  }

  const auto page = parse_browse_page(R"({"total": 2, "count": 500, "pages": 3, "page": 1,
      "result": [)" + good + "," + good +
                                      "]}");
  ASSERT_TRUE(page.ok()) << page.reason();
  EXPECT_EQ(page->pages, 3);
  EXPECT_EQ(page->mods.size(), 2u);
  const std::vector<Shape> pages{
      {"no result", R"({"pages": 1})", "result is not a list of mods"},
      {"result an object", R"({"pages": 1, "result": {}})", "result is not a list of mods"},
      {"bad mod", R"({"pages": 1, "result": [)" + bad + "]}",
       "result[0].game_id is not an integer"},
      {"no pages", R"({"result": []})", "pages is not an integer"},
      {"negative pages", R"({"pages": -1, "result": []})", "pages is not a number of pages"},
      {"a list", "[]", "the answer is not a page of mods"},
  };
  for (const Shape& shape : pages) {
    const auto browsed = parse_browse_page(shape.text);
    ASSERT_FALSE(browsed.ok()) << shape.what;
    EXPECT_NE(browsed.reason().find(shape.reason), std::string::npos)
        << shape.what << ": " << browsed.reason();
  }
}

TEST(SpaceDockAnswersTest, FindsTheGameByItsNameInAnyLetterCase) {
  const std::string games =
      R"([{"id": 1, "name": "Kerbal Space Program", "short": "kerbal"},
          {"id": 22409, "name": "kitten space agency", "short": "ksa"}])";
  const auto id = parse_game_id(games, "Kitten Space Agency");
  ASSERT_TRUE(id.ok()) << id.reason();
  EXPECT_EQ(*id, 22409);

  const std::vector<Shape> shapes{
      {"not listed", R"([{"id": 1, "name": "Kerbal Space Program"}])",
       "it lists no game called Kitten Space Agency"},
      {"an object", R"({"id": 22409, "name": "Kitten Space Agency"})", "is not a list of games"},
      {"game id as text", R"([{"id": "22409", "name": "Kitten Space Agency"}])",
       "the answer[0].id is not an integer"},
      {"a web page", "<html>Service Unavailable</html>", "a web page"},
  };
  for (const Shape& shape : shapes) {
    const auto found = parse_game_id(shape.text, "Kitten Space Agency");
    ASSERT_FALSE(found.ok()) << shape.what;
    EXPECT_NE(found.reason().find(shape.reason), std::string::npos)
        << shape.what << ": " << found.reason();
  }
}

}  // namespace
}  // namespace ferrowind
