// Menu choice 1: the paths typed by the user or found by the search, then saved. Leaving
// without a game folder (a cancelled game prompt, a failed search, an unknown option) saves
// nothing; otherwise all three settings are written, absent ones as empty text, together with
// where new mods go when the player was asked.
#include "manager/shell/path_setup.h"

#include <optional>
#include <string>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/shell/path_entry.h"
#include "manager/shell/path_search.h"
#include "manager/shell/settings.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

std::optional<std::string> as_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return platform::to_utf8(*path);
}

// The paths typed by the user; nullopt when the game folder was not given.
std::optional<PathSettings> enter_paths(Ledger& ledger) {
  PathSettings paths;
  const std::vector<std::string> manifest_file = {std::string(MANIFEST_FILE_NAME)};
  if (auto folder =
          ask_for_path(ledger, "Manifest", "Enter path to manifest (or cancel):", manifest_file)) {
    paths.manifest_path = platform::to_utf8(*folder / platform::to_path(MANIFEST_FILE_NAME));
  }
  const std::vector<std::string> game_executable = {std::string(GAME_EXECUTABLE)};
  auto game = ask_for_path(ledger, "Game", "Enter game directory (or cancel):", game_executable);
  if (!game) {
    ledger.error("Game path required.");
    return std::nullopt;
  }
  paths.game_path = platform::to_utf8(*game);
  if (is_yes(ask("Use mod loader? (y/n): "))) {
    paths.mod_loader_path = as_text(ask_for_path(
        ledger, "Mod Loader", "Enter mod loader directory (or cancel):", mod_loader_candidates));
  }
  return paths;
}

}  // namespace

// The paths found by the search; nullopt when the game folder or the manifest was not found.
std::optional<PathSettings> detect_paths(Ledger& ledger) {
  const FoundPaths found = find_paths(ledger);
  if (!found.game_path || !found.manifest_path) {
    ledger.error("Auto-detection failed for required paths. Please enter manually.");
    return std::nullopt;
  }
  ledger.info(found.mod_loader_path ? "Mod loader auto-detected."
                                    : "Mod loader not found (optional).");
  return PathSettings{.manifest_path = as_text(found.manifest_path),
                      .game_path = as_text(found.game_path),
                      .mod_loader_path = as_text(found.mod_loader_path)};
}

// Asks where new mods go when the game's Documents mods folder exists (a player who has one uses
// it); otherwise (nullopt) the stored choice stands.
std::optional<InstallLocation> choose_install_location(const PathSettings& paths) {
  GamePaths game;
  game.manifest_file = platform::to_path(paths.manifest_path.value_or(""));
  const fs::path mods_folder = documents_mods_folder(game);
  std::error_code error;
  if (mods_folder.empty() || !fs::is_directory(mods_folder, error)) return std::nullopt;
  return is_yes(ask("Install new mods into " + platform::printable(platform::to_utf8(mods_folder)) +
                    " instead of the game's Content folder? (y/n): "))
             ? InstallLocation::documents_mods
             : InstallLocation::content;
}

void set_up_paths(Ledger& ledger, const fs::path& config_file) {
  ledger.heading("Path Setup");
  platform::say("1. Enter paths manually");
  platform::say("2. Auto-detect paths");
  const std::string choice = ask("Choose option: ");
  std::optional<PathSettings> paths;
  if (choice == "1") {
    paths = enter_paths(ledger);
  } else if (choice == "2") {
    paths = detect_paths(ledger);
  } else {
    ledger.error("Invalid choice.");
  }
  if (!paths) return;
  // The other settings stay as they are.
  SettingsChange change = all_paths_change(*paths);
  change.install_location = choose_install_location(*paths);
  save_paths(ledger, config_file, change);
}

}  // namespace ferrowind
