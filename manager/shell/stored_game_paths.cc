// Reads the path settings file and turns its texts into the game paths the operations take.
#include "manager/shell/stored_game_paths.h"

#include "manager/console/ledger.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"
#include "platform/paths.h"

namespace ferrowind {

std::optional<GamePaths> stored_game_paths(Shell& shell) {
  const Settings stored = load_settings(shell.ledger, shell.program.config_file);
  const PathSettings& settings = stored.paths;
  if (!settings.game_path || settings.game_path->empty()) {
    shell.ledger.error("Game path not set.");
    return std::nullopt;
  }
  return GamePaths{
      .game_folder = platform::to_path(*settings.game_path),
      .manifest_file = platform::to_path(settings.manifest_path.value_or("")),
      .loader_folder = platform::to_path(settings.mod_loader_path.value_or("")),
      .install_location = stored.install_location,
  };
}

}  // namespace ferrowind
