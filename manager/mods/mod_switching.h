// Switching installed mods off and on again without removing them.
#pragma once

#include <string>
#include <vector>

namespace ferrowind {

class Ledger;
struct GamePaths;

// Runs the switch prompt loop until the player quits it or no mod is left to list: the mods of
// both locations by number with their state; the one picked changes state and the manifest is
// rebuilt.
void switch_chosen_mods(Ledger& ledger, const GamePaths& paths);

// Switches the mod each name names (find_named_mods: a folder name, or a name only one mod
// has) on or off, then rebuilds the manifest once. The core folder cannot be switched off. True
// when every name was found and switched (or already was), the list stored and the manifest
// rebuilt.
bool switch_mods_named(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& names, bool on);

}  // namespace ferrowind
