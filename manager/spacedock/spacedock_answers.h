// SpaceDock's answers as the manager uses them: the games, the mods with their versions and the
// pages of a listing, read from JSON text as strictly as any download. Only the fields the
// manager uses are looked at; each must have its type, or the whole answer is refused with a
// reason that names the field ("result[3].versions[0].id is not an integer").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ferrowind {

// One version of a mod.
struct SpaceDockVersion {
  std::int64_t id = 0;
  std::string friendly_version;  // "0.9.10", as its author wrote it; never empty
  std::string game_version;      // the game build it was made for; empty when SpaceDock has none
  std::string download_path;     // relative to SpaceDock's address: "/mod/4074/Name/download/1.0"
};

// One mod.
struct SpaceDockMod {
  std::int64_t id = 0;
  std::string name;  // never empty
  std::string author;
  std::string short_description;
  std::int64_t downloads = 0;
  std::int64_t game_id = 0;
  std::int64_t default_version_id = 0;     // always one of `versions`
  std::vector<SpaceDockVersion> versions;  // newest first, as SpaceDock lists them; never empty
};

// One page of the listing of a game's mods.
struct BrowsePage {
  std::vector<SpaceDockMod> mods;
  std::int64_t pages = 1;  // how many pages the listing has
};

// The id of the game called `name` (in any letter case) in the answer of /api/games; fails when
// the answer is not a list of games or names none so called.
platform::Result<std::int64_t> parse_game_id(std::string_view json_text, std::string_view name);

// The answer of /api/mod/ID.
platform::Result<SpaceDockMod> parse_mod(std::string_view json_text);

// The answers of /api/search/mod and /api/typeahead/mod: lists of mods.
platform::Result<std::vector<SpaceDockMod>> parse_mod_list(std::string_view json_text);

// The answer of /api/browse.
platform::Result<BrowsePage> parse_browse_page(std::string_view json_text);

// The mod's default version (its author's choice, not always the newest).
const SpaceDockVersion& default_version(const SpaceDockMod& mod);

}  // namespace ferrowind
