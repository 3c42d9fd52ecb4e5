// Starting the game: through the first mod loader found in the loader folder, else the game
// itself. The started program runs beside the manager; the menu comes back at once.
#include "manager/shell/game_launch.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

// Any entry of that name counts, file or folder.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool start(Ledger& ledger, const fs::path& executable, const fs::path& working_folder) {
  auto started = platform::start_program(executable, {}, working_folder);
  if (!started) {
    ledger.error("Failed to start " + platform::printable(platform::to_utf8(executable)) + ": " +
                 started.reason());
  }
  return static_cast<bool>(started);
}

}  // namespace

bool launch_game(Ledger& ledger, const GamePaths& paths) {
  const fs::path& game_folder = paths.game_folder;
  const fs::path game_executable = game_folder / GAME_EXECUTABLE;

  std::optional<fs::path> loader_executable;
  if (!paths.loader_folder.empty()) {
    const fs::path& loader_folder = paths.loader_folder;
    for (const auto& candidate : mod_loader_candidates) {
      if (entry_exists(loader_folder / candidate)) {
        loader_executable = loader_folder / candidate;
        break;
      }
    }
    if (loader_executable) {
      ledger.info("Launching game via Mod Loader: " +
                  platform::printable(platform::to_utf8(*loader_executable)));
      return start(ledger, *loader_executable, loader_folder);
    }
  }

  if (entry_exists(game_executable)) {
    ledger.info("Launching game directly: " +
                platform::printable(platform::to_utf8(game_executable)));
    return start(ledger, game_executable, game_folder);
  }

  ledger.error("Could not find game executable or mod loader.");
  ledger.info("Tried:\n  Mod Loader: [mod loader disabled]\n  Game EXE: " +
              platform::printable(platform::to_utf8(game_executable)));
  return false;
}

}  // namespace ferrowind
