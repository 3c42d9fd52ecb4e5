// A mod list: the installed mods of a game with their switches and where each came from, in a
// TOML file ("*.ferrowind.toml") that Ferrowind writes and another machine's Ferrowind makes its
// game match. Written key by key so a player can read and edit it; read as outside input, entry
// by entry, so that one bad entry never spoils the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ferrowind {

// The end of a mod list's file name.
inline constexpr std::string_view MOD_LIST_SUFFIX = ".ferrowind.toml";
// The largest mod list read, in bytes.
inline constexpr std::uint64_t MAX_MOD_LIST_BYTES = 1024 * 1024;

// One mod of a list.
struct ModListEntry {
  std::string folder;                  // the mod folder's name: a plain name, never the core
  std::string name;                    // its mod.toml `name`
  std::optional<std::string> version;  // its mod.toml `version`, when it has one
  bool enabled = true;
  // Where it comes from, when known: a SpaceDock mod and version, or a link; never both.
  std::optional<std::int64_t> spacedock;
  std::optional<std::int64_t> spacedock_version;
  std::optional<std::string> link;
  // What that archive is, when known.
  std::optional<std::string> sha256;  // 64 lower-case hex digits
  std::optional<std::uint64_t> size;

  bool has_source() const { return spacedock.has_value() || link.has_value(); }
};

struct ModList {
  std::string created;  // when it was written, RFC 3339
  std::vector<ModListEntry> mods;
};

// An entry that could not be taken: its number in the file (from 1), its folder when it gave a
// usable one, and why.
struct ModListProblem {
  std::size_t entry = 0;
  std::string folder;
  std::string reason;
};

// A list as read: the entries that can be used, in file order, and the problems of the others.
struct ReadModList {
  ModList list;
  std::vector<ModListProblem> problems;
};

// The list's text: `format = 1`, `created`, then one `[[mods]]` table per entry with the keys
// that have a value.
std::string mod_list_text(const ModList& list);

// Reads a list. The whole text fails for what leaves nothing to read (more than
// MAX_MOD_LIST_BYTES, not TOML, `format` missing or one this version does not read, `mods` not
// an array); an entry that is not a table, lacks a key, has one of the wrong type or form
// (a folder that is not a plain folder name or is the core folder, a link that is not http or
// https, ids that are not positive, a SpaceDock mod without its version or with a link too, a
// digest not 64 hex digits, a negative size), an unknown key or a folder named before becomes a
// problem of that entry alone.
platform::Result<ReadModList> parse_mod_list_text(std::string_view text);

// The time now as RFC 3339 in UTC, to the second: "2026-12-18T01:20:00Z".
std::string rfc3339_now();

}  // namespace ferrowind
