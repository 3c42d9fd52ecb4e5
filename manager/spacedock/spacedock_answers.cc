// Reading SpaceDock's JSON with nlohmann-json, without exceptions: the text is parsed once, then
// every field the manager uses is checked for its type on the way into our own structs, each
// failure naming the field by its path in the answer.
#include "manager/spacedock/spacedock_answers.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/unicode.h"

namespace ferrowind {
namespace {

using Json = nlohmann::json;

// The answer's document, or why it is none: an outage or a proxy answers with a web page.
platform::Result<Json> parse_json(std::string_view text) {
  Json document = Json::parse(text, nullptr, false);
  if (!document.is_discarded()) return document;
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && text[start] == '<') {
    return platform::Failure{"the answer is a web page, not JSON"};
  }
  return platform::Failure{"the answer is not JSON"};
}

platform::Failure wrong(const std::string& path, std::string_view what) {
  return platform::Failure{(path.empty() ? "the answer" : path) + " is not " + std::string(what)};
}

std::string member_path(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string element_path(const std::string& path, std::size_t index) {
  return (path.empty() ? std::string("the answer") : path) + "[" + std::to_string(index) + "]";
}

// The member `key` of the object `value`; nullptr when it is missing.
const Json* member(const Json& value, std::string_view key) {
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

platform::Result<std::int64_t> integer(const Json& object, const std::string& path,
                                       std::string_view key) {
  const Json* value = member(object, key);
  const std::string where = member_path(path, key);
  if (value == nullptr || !value->is_number_integer()) return wrong(where, "an integer");
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
    return wrong(where, "an integer SpaceDock uses");
  }
  return value->get<std::int64_t>();
}

// An id: SpaceDock numbers its games, mods and versions from 1.
platform::Result<std::int64_t> id_field(const Json& object, const std::string& path,
                                        std::string_view key) {
  auto id = integer(object, path, key);
  if (id && *id <= 0) return wrong(member_path(path, key), "an id (it is not positive)");
  return id;
}

enum class Presence { required, may_be_null };

// A text field; with may_be_null a missing or null field is empty text.
platform::Result<std::string> text(const Json& object, const std::string& path,
                                   std::string_view key, Presence presence = Presence::required) {
  const Json* value = member(object, key);
  if (presence == Presence::may_be_null && (value == nullptr || value->is_null())) {
    return std::string();
  }
  if (value == nullptr || !value->is_string()) return wrong(member_path(path, key), "a string");
  return value->get<std::string>();
}

platform::Result<std::string> name_text(const Json& object, const std::string& path,
                                        std::string_view key) {
  auto value = text(object, path, key);
  if (value && value->empty()) return wrong(member_path(path, key), "a name (it is empty)");
  return value;
}

platform::Result<SpaceDockVersion> read_version(const Json& value, const std::string& path) {
  if (!value.is_object()) return wrong(path, "a version");
  SpaceDockVersion version;
  auto id = id_field(value, path, "id");
  if (!id) return platform::Failure{id.reason()};
  version.id = *id;
  auto friendly = name_text(value, path, "friendly_version");
  if (!friendly) return platform::Failure{friendly.reason()};
  version.friendly_version = std::move(*friendly);
  auto game = text(value, path, "game_version", Presence::may_be_null);
  if (!game) return platform::Failure{game.reason()};
  version.game_version = std::move(*game);
  auto download = text(value, path, "download_path");
  if (!download) return platform::Failure{download.reason()};
  // A path on SpaceDock's own host, never another address.
  if (!download->starts_with("/") || download->starts_with("//")) {
    return wrong(member_path(path, "download_path"), "a path on SpaceDock");
  }
  version.download_path = std::move(*download);
  return version;
}

platform::Result<SpaceDockMod> read_mod(const Json& value, const std::string& path) {
  if (!value.is_object()) return wrong(path, "a mod");
  SpaceDockMod mod;
  auto id = id_field(value, path, "id");
  if (!id) return platform::Failure{id.reason()};
  mod.id = *id;
  auto name = name_text(value, path, "name");
  if (!name) return platform::Failure{name.reason()};
  mod.name = std::move(*name);
  auto author = text(value, path, "author", Presence::may_be_null);
  if (!author) return platform::Failure{author.reason()};
  mod.author = std::move(*author);
  auto summary = text(value, path, "short_description", Presence::may_be_null);
  if (!summary) return platform::Failure{summary.reason()};
  mod.short_description = std::move(*summary);
  if (const Json* downloads = member(value, "downloads"); downloads && !downloads->is_null()) {
    auto count = integer(value, path, "downloads");
    if (!count) return platform::Failure{count.reason()};
    if (*count < 0) return wrong(member_path(path, "downloads"), "a count (it is negative)");
    mod.downloads = *count;
  }
  auto game = id_field(value, path, "game_id");
  if (!game) return platform::Failure{game.reason()};
  mod.game_id = *game;
  auto default_id = id_field(value, path, "default_version_id");
  if (!default_id) return platform::Failure{default_id.reason()};
  mod.default_version_id = *default_id;

  const std::string versions_path = member_path(path, "versions");
  const Json* versions = member(value, "versions");
  if (versions == nullptr || !versions->is_array()) return wrong(versions_path, "a list");
  for (std::size_t i = 0; i < versions->size(); ++i) {
    auto version = read_version((*versions)[i], element_path(versions_path, i));
    if (!version) return platform::Failure{version.reason()};
    mod.versions.push_back(std::move(*version));
  }
  const bool has_default = std::any_of(
      mod.versions.begin(), mod.versions.end(),
      [&](const SpaceDockVersion& version) { return version.id == mod.default_version_id; });
  if (!has_default) {
    return platform::Failure{(path.empty() ? std::string("the mod") : path) +
                             " has no version with its default_version_id"};
  }
  return mod;
}

platform::Result<std::vector<SpaceDockMod>> read_mods(const Json& value, const std::string& path) {
  if (!value.is_array()) return wrong(path, "a list of mods");
  std::vector<SpaceDockMod> mods;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto mod = read_mod(value[i], element_path(path, i));
    if (!mod) return platform::Failure{mod.reason()};
    mods.push_back(std::move(*mod));
  }
  return mods;
}

}  // namespace

platform::Result<std::int64_t> parse_game_id(std::string_view json_text, std::string_view name) {
  auto document = parse_json(json_text);
  if (!document) return platform::Failure{document.reason()};
  if (!document->is_array()) return wrong("", "a list of games");
  const std::string wanted = platform::to_lower(name);
  for (std::size_t i = 0; i < document->size(); ++i) {
    const Json& game = (*document)[i];
    const std::string path = element_path("", i);
    if (!game.is_object()) return wrong(path, "a game");
    auto id = id_field(game, path, "id");
    if (!id) return platform::Failure{id.reason()};
    auto game_name = text(game, path, "name", Presence::may_be_null);
    if (!game_name) return platform::Failure{game_name.reason()};
    if (platform::to_lower(*game_name) == wanted) return *id;
  }
  return platform::Failure{"it lists no game called " + std::string(name)};
}

platform::Result<SpaceDockMod> parse_mod(std::string_view json_text) {
  auto document = parse_json(json_text);
  if (!document) return platform::Failure{document.reason()};
  return read_mod(*document, "");
}

platform::Result<std::vector<SpaceDockMod>> parse_mod_list(std::string_view json_text) {
  auto document = parse_json(json_text);
  if (!document) return platform::Failure{document.reason()};
  return read_mods(*document, "");
}

platform::Result<BrowsePage> parse_browse_page(std::string_view json_text) {
  auto document = parse_json(json_text);
  if (!document) return platform::Failure{document.reason()};
  if (!document->is_object()) return wrong("", "a page of mods");
  BrowsePage page;
  const Json* result = member(*document, "result");
  if (result == nullptr) return wrong("result", "a list of mods");
  auto mods = read_mods(*result, "result");
  if (!mods) return platform::Failure{mods.reason()};
  page.mods = std::move(*mods);
  auto pages = integer(*document, "", "pages");
  if (!pages) return platform::Failure{pages.reason()};
  if (*pages < 0) return wrong("pages", "a number of pages");
  page.pages = *pages;
  return page;
}

const SpaceDockVersion& default_version(const SpaceDockMod& mod) {
  for (const SpaceDockVersion& version : mod.versions) {
    if (version.id == mod.default_version_id) return version;
  }
  return mod.versions.front();  // parse_mod makes sure the default is among them
}

}  // namespace ferrowind
