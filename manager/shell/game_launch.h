// Menu choice 5: start the game, through the mod loader when one is set up, without waiting.
#pragma once

namespace ferrowind {

class Ledger;
struct GamePaths;

// Starts the first mod loader found in the loader folder of `paths`, else the game itself;
// reports a start that fails, or neither executable found, on error lines. True once started.
bool launch_game(Ledger& ledger, const GamePaths& paths);

}  // namespace ferrowind
