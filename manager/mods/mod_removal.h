// Listing the installed mods by number and deleting the one the player picks.
#pragma once

namespace ferrowind {

class Ledger;
struct GamePaths;

// Runs the removal prompt loop until the player quits it or no mod is left to list; every
// deletion is followed by a manifest rebuild.
void remove_chosen_mods(Ledger& ledger, const GamePaths& paths);

}  // namespace ferrowind
