// Finding mods on SpaceDock: the `search` command's results, each with the folder it is installed
// in, and menu 8, "Find mods on SpaceDock", which installs the one picked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/spacedock/spacedock_answers.h"
#include "manager/spacedock/spacedock_client.h"
#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// A mod SpaceDock found, and where it is installed.
struct FoundMod {
  SpaceDockMod mod;
  // The folder it is installed in: one its records name, else one whose mod has its name.
  std::optional<std::string> installed_folder;
};

struct FoundMods {
  std::vector<FoundMod> mods;
  bool more = false;  // SpaceDock may have found more than are listed
};

// The game's mods SpaceDock finds for `text`; absent after "Could not search SpaceDock: {reason}".
std::optional<FoundMods> find_mods(Ledger& ledger, SpaceDock& spacedock, const GamePaths& paths,
                                   std::string_view text);

// How the search shows a mod: "Name 1.0 by Author: id 12, 340 downloads, for game 2026.8.5,
// installed in Folder", then its short description indented on a line of its own when it has one;
// escaped, without a final line end.
std::string found_mod_lines(const FoundMod& found);

// The line that closes a search: how many mods were found, or that none was.
void show_found_count(Ledger& ledger, const FoundMods& found, std::string_view text);

// Menu 8: asks for search text, lists what SpaceDock finds by number and installs the one picked
// as `get` does; "q" returns to the menu.
void find_mods_menu(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths);

}  // namespace ferrowind
