// Menu choice 5: start the game, through the mod loader when one is set up, without waiting.
#pragma once

#include <optional>
#include <string>

namespace ferrowind {

class Ledger;

void launch_game(Ledger& ledger, const std::string& game_path,
                 const std::optional<std::string>& mod_loader_path);

}  // namespace ferrowind
