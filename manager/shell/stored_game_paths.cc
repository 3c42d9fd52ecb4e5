// Reads the path settings file and turns its texts into the game paths the operations take,
// with the settings file as the store of the switched-off list.
#include "manager/shell/stored_game_paths.h"

#include <filesystem>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"
#include "platform/paths.h"

namespace ferrowind {
namespace {

// The switched-off list in the settings file: each save changes only the list, in place.
SwitchedOffStore settings_store(const std::filesystem::path& config_file) {
  return SwitchedOffStore{
      .load =
          [config_file](Ledger& ledger) {
            const auto settings = read_settings(ledger, config_file);
            return settings ? settings->switched_off : SwitchedOffList{};
          },
      .save =
          [config_file](Ledger& ledger, const SwitchedOffList& switched_off) {
            SettingsChange change;
            change.switched_off = switched_off;
            return save_settings(ledger, config_file, change);
          },
  };
}

}  // namespace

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
      .switched_off = settings_store(shell.program.config_file),
  };
}

}  // namespace ferrowind
