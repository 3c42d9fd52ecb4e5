#include "platform/toml_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

using Kind = TomlEdit::Kind;

TomlEdit set(std::string table, std::string key, TomlValue value) {
  return {std::move(table), std::move(key), Kind::set, std::move(value)};
}
TomlEdit remove(std::string table, std::string key) {
  return {std::move(table), std::move(key), Kind::remove, {}};
}
TomlEdit comment_out(std::string table, std::string key) {
  return {std::move(table), std::move(key), Kind::comment_out, {}};
}
TomlValue text(std::string value) {
  return {std::move(value)};
}
TomlValue list(std::vector<std::string> values) {
  TomlArray array;
  for (std::string& value : values) array.push_back(text(std::move(value)));
  return {std::move(array)};
}

struct EditCase {
  const char* name;
  std::string before;
  std::vector<TomlEdit> edits;
  std::string after;  // empty: the edit is refused
};

class EditToml : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditToml, ChangesOnlyWhatItIsAskedTo) {
  const EditCase& c = GetParam();
  const auto edited = edit_toml(c.before, c.edits);
  if (c.after.empty()) {
    EXPECT_FALSE(edited.ok()) << *edited;
    return;
  }
  ASSERT_TRUE(edited.ok()) << edited.reason();
  EXPECT_EQ(*edited, c.after);
}

const std::string SETTINGS =
    "# Ferrowind settings, edited by hand\n"
    "[paths]\n"
    "ManifestPath = \"m\"  # where the game keeps it\n"
    "GamePath = 'C:\\Games\\KSA'\n"
    "ModLoaderPath = \"\"\n"
    "\n"
    "[later.version]\n"
    "Colour = \"blue\"\n"
    "\n"
    "[mods]\n"
    "InstallTo = \"Documents\"\n"
    "SwitchedOff = [\n"
    "  \"Alpha\",  # tried it\n"
    "  \"Beta\",\n"
    "]\n"
    "Unknown = 1\n";

// SETTINGS with `from` replaced by `to`.
std::string settings_with(const std::string& from, const std::string& to) {
  std::string text = SETTINGS;
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string SWITCHED_OFF = "SwitchedOff = [\n  \"Alpha\",  # tried it\n  \"Beta\",\n]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EditToml,
    ::testing::Values(
        EditCase{
            "ReplacesAValueWhereItStands",
            SETTINGS,
            {set("paths", "GamePath", text("D:\\KSA \"é\""))},
            settings_with("GamePath = 'C:\\Games\\KSA'", "GamePath = \"D:\\\\KSA \\\"é\\\"\"")},
        EditCase{"KeepsTheCommentAfterAValue",
                 SETTINGS,
                 {set("paths", "ManifestPath", text("n"))},
                 settings_with("ManifestPath = \"m\"", "ManifestPath = \"n\"")},
        EditCase{"ReplacesAnArrayOverSeveralLinesAndRemovesAKey",
                 SETTINGS,
                 {set("mods", "SwitchedOff", list({"Gamma"})), remove("mods", "InstallTo")},
                 settings_with("InstallTo = \"Documents\"\n" + SWITCHED_OFF,
                               "SwitchedOff = [\"Gamma\"]\n")},
        EditCase{"RemovesAnEntryOverSeveralLines",
                 SETTINGS,
                 {remove("mods", "SwitchedOff"), remove("mods", "Missing"), remove("absent", "x")},
                 settings_with(SWITCHED_OFF, "")},
        EditCase{"CommentsOutAnEntry",
                 SETTINGS,
                 {comment_out("mods", "SwitchedOff")},
                 settings_with(SWITCHED_OFF,
                               "# SwitchedOff = [\n#   \"Alpha\",  # tried it\n#   "
                               "\"Beta\",\n# ]\n")},
        EditCase{"AddsAKeyBelowTheHeaderAndATableAtTheEnd",
                 "[paths] # mine\r\nGamePath = \"g\"\r\n[other]\r\nx = 1",
                 {set("paths", "ManifestPath", text("m")),
                  set("mods", "SwitchedOffFolders", list({"A", "B"}))},
                 "[paths] # mine\r\nManifestPath = \"m\"\r\nGamePath = \"g\"\r\n[other]\r\nx = 1"
                 "\r\n\r\n[mods]\r\nSwitchedOffFolders = [\"A\", \"B\"]\r\n"},
        EditCase{"GivesATableMadeBySubTablesAHeaderOfItsOwn",
                 "[mods.extra]\nx = 1\n",
                 {set("mods", "InstallTo", text("Documents"))},
                 "[mods.extra]\nx = 1\n\n[mods]\nInstallTo = \"Documents\"\n"},
        EditCase{"AddsToAnEmptyText",
                 "",
                 {set("paths", "GamePath", text("g"))},
                 "[paths]" + std::string(NATIVE_LINE_END) + "GamePath = \"g\"" +
                     std::string(NATIVE_LINE_END)},
        EditCase{"KeepsAByteOrderMarkAndNonAsciiColumns",
                 "\xEF\xBB\xBF[paths]\nGamePath = \"é€𝄞\" # ü\nModLoaderPath = \"\"\n",
                 {set("paths", "GamePath", text("x")), set("paths", "ModLoaderPath", text("ö"))},
                 "\xEF\xBB\xBF[paths]\nGamePath = \"x\" # ü\nModLoaderPath = \"ö\"\n"},
        EditCase{"SettingWhatIsThereAlreadyChangesNothing",
                 "[paths]\nGamePath = 'g'   \n",
                 {set("paths", "GamePath", text("g"))},
                 "[paths]\nGamePath = 'g'   \n"},
        EditCase{"ChangesAValueInAnInlineTable",
                 "paths = { GamePath = \"g\", B = 1 }\n",
                 {set("paths", "GamePath", text("h"))},
                 "paths = { GamePath = \"h\", B = 1 }\n"},
        EditCase{"RefusesToAddToAnInlineTable",
                 "paths = { GamePath = \"g\" }\n",
                 {set("paths", "ManifestPath", text("m"))},
                 ""},
        EditCase{"RefusesATableMadeByDottedKeys",
                 "paths.GamePath = \"g\"\n",
                 {set("paths", "ManifestPath", text("m"))},
                 ""},
        EditCase{"RefusesATableThatIsAValue",
                 "paths = \"g\"\n",
                 {set("paths", "GamePath", text("h"))},
                 ""},
        EditCase{"RefusesToRemoveAnEntrySharingItsLine",
                 "t = { a = 1, b = 2 }\n[mods]\n",
                 {remove("t", "a")},
                 ""},
        EditCase{"RefusesTextThatIsNoToml", "[paths\n", {set("paths", "GamePath", text("g"))}, ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(CommentOutBrokenLines, TurnsEachBrokenLineIntoACommentUntilTheTextParses) {
  std::vector<CommentedLine> commented;
  const auto repaired = comment_out_broken_lines(
      "[paths]\nBroken =\nGamePath = \"g\"\n  = 5\nManifestPath = \"m\"\n", commented);
  ASSERT_TRUE(repaired.ok()) << repaired.reason();
  EXPECT_EQ(*repaired, "[paths]\n# Broken =\nGamePath = \"g\"\n#   = 5\nManifestPath = \"m\"\n");
  ASSERT_EQ(commented.size(), 2u);
  EXPECT_EQ(commented[0].line, 2u);
  EXPECT_NE(commented[0].reason.find("(line 2, column 9)"), std::string::npos)
      << commented[0].reason;
  EXPECT_EQ(commented[1].line, 4u);

  commented.clear();
  EXPECT_EQ(*comment_out_broken_lines("[paths]\nGamePath = \"g\"\n", commented),
            "[paths]\nGamePath = \"g\"\n");
  EXPECT_TRUE(commented.empty());
}

TEST(CommentOutBrokenLines, FailsWhereACommentCannotCureIt) {
  for (const std::string& broken : {std::string("[paths]\nGamePath = [\n\"a\",\n"),
                                    std::string("[paths]\nGamePath = \"\xE9\"\n")}) {
    std::vector<CommentedLine> commented;
    EXPECT_FALSE(comment_out_broken_lines(broken, commented).ok()) << broken;
  }
}

}  // namespace
}  // namespace platform
