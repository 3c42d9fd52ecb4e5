// The game paths of the stored settings, as every choice and command that works on the game
// takes them: loaded afresh each time.
#pragma once

#include <optional>

#include "manager/mods/game_layout.h"

namespace ferrowind {

struct Shell;

// nullopt (after "Game path not set.") when no game folder is stored. An unset manifest or
// loader setting gives an empty path.
std::optional<GamePaths> stored_game_paths(Shell& shell);

}  // namespace ferrowind
