// The paths command: shows the path settings and where new mods go, detects the paths, or sets
// them from options with the checks the path prompts make.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/shell/commands.h"
#include "manager/shell/path_entry.h"
#include "manager/shell/path_setup.h"
#include "manager/shell/settings.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

void show_paths(Shell& shell) {
  const Settings settings = load_settings(shell.ledger, shell.program.config_file);
  const bool documents = settings.install_location == InstallLocation::documents_mods;
  shell.ledger.block(
      {{"Manifest", platform::printable(settings.paths.manifest_path.value_or(""))},
       {"Game", platform::printable(settings.paths.game_path.value_or(""))},
       {"Mod Loader", platform::printable(settings.paths.mod_loader_path.value_or(""))},
       {"Install To", documents ? "Documents" : "Content"}});
}

// The paths given by option, checked as the path prompts check typed ones; the loader only when
// it is given.
std::optional<SettingsChange> given_paths(Ledger& ledger, const std::string& game,
                                          const std::string& manifest,
                                          const std::optional<std::string>& loader) {
  SettingsChange change;
  const fs::path manifest_file = platform::to_path(manifest);
  if (platform::to_utf8(manifest_file.filename()) != MANIFEST_FILE_NAME) {
    ledger.error("Invalid manifest path: the file must be named " +
                 std::string(MANIFEST_FILE_NAME));
    return std::nullopt;
  }
  const auto manifest_folder =
      check_entered_path(ledger, platform::to_utf8(manifest_file.parent_path()),
                         std::vector<std::string>{std::string(MANIFEST_FILE_NAME)});
  if (!manifest_folder) return std::nullopt;
  change.manifest_path =
      platform::to_utf8(*manifest_folder / platform::to_path(MANIFEST_FILE_NAME));
  const auto game_folder =
      check_entered_path(ledger, game, std::vector<std::string>{std::string(GAME_EXECUTABLE)});
  if (!game_folder) return std::nullopt;
  change.game_path = platform::to_utf8(*game_folder);
  if (loader) {
    const auto loader_folder = check_entered_path(ledger, *loader, mod_loader_candidates);
    if (!loader_folder) return std::nullopt;
    change.mod_loader_path = platform::to_utf8(*loader_folder);
  }
  return change;
}

}  // namespace

int paths_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--detect"},
                                                  {"--game", true},
                                                  {"--manifest", true},
                                                  {"--loader", true},
                                                  {"--install-to", true}});
  if (!parsed) return EXIT_USAGE;
  if (!parsed->operands.empty()) {
    return usage_error("unknown argument " + parsed->operands.front());
  }
  if (parsed->options.empty()) {
    show_paths(shell);
    return EXIT_DONE;
  }
  const bool detect = parsed->has("--detect");
  const auto game = parsed->value("--game");
  const auto manifest = parsed->value("--manifest");
  const auto loader = parsed->value("--loader");
  const auto install_to = parsed->value("--install-to");
  const bool given = game || manifest || loader;
  if (detect && given) return usage_error("--detect excludes --game, --manifest and --loader");
  if (given && (!game || !manifest)) return usage_error("paths needs both --game and --manifest");
  if (install_to && *install_to != "content" && *install_to != "documents") {
    return usage_error("--install-to takes content or documents");
  }

  // Only the settings given change; the others stay as they are stored.
  Ledger& ledger = shell.ledger;
  SettingsChange change;
  if (detect) {
    const auto detected = detect_paths(ledger);
    if (!detected) return EXIT_FAILED;
    change.manifest_path = detected->manifest_path;
    change.game_path = detected->game_path;
    change.mod_loader_path =
        detected->mod_loader_path;  // a loader set by hand stays when none is found
  } else if (given) {
    const auto checked = given_paths(ledger, *game, *manifest, loader);
    if (!checked) return EXIT_FAILED;
    change = *checked;
  }
  if (install_to) {
    change.install_location =
        *install_to == "documents" ? InstallLocation::documents_mods : InstallLocation::content;
  }
  if (!save_paths(ledger, shell.program.config_file, change)) return EXIT_FAILED;
  show_paths(shell);
  return EXIT_DONE;
}

}  // namespace ferrowind
