// Listing the installed mods by number and deleting the one the player picks.
#pragma once

#include <string>
#include <vector>

namespace ferrowind {

class Ledger;
struct GamePaths;

// Runs the removal prompt loop until the player quits it or no mod is left to list; every
// deletion is followed by a manifest rebuild.
void remove_chosen_mods(Ledger& ledger, const GamePaths& paths);

// Deletes the mod folder each name names (find_named_mods: a folder name, or a name only one mod
// has) without asking, takes it off the switched-off list, then rebuilds the manifest once. The
// core folder is refused. True when every name was deleted and the manifest rebuilt.
bool remove_mods_named(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& names);

}  // namespace ferrowind
