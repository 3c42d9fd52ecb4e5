// Listing the installed mods by number and deleting the one the player picks.
#pragma once

#include <string>

namespace ferrowind {

class Ledger;

// Runs the removal prompt loop until the player quits it or no mod is left to list.
void manage_mods(Ledger& ledger, const std::string& manifest_path, const std::string& game_path);

}  // namespace ferrowind
