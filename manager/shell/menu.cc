// The main menu loop. Each choice that works on the game loads the path settings afresh, so
// nothing is carried from one choice to the next but what is on disk. A failure that escapes an
// action is reported on an error line and the menu comes back.
#include "manager/shell/menu.h"

#include <array>
#include <exception>
#include <string>

#include "manager/mods/companion_check.h"
#include "manager/mods/mod_install.h"
#include "manager/mods/mod_removal.h"
#include "manager/selfupdate/update_check.h"
#include "manager/selfupdate/update_install.h"
#include "manager/shell/ask.h"
#include "manager/shell/game_launch.h"
#include "manager/shell/ledger.h"
#include "manager/shell/path_setup.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"

namespace ferrowind {
namespace {

// Loads the path settings; nullopt (after "Game path not set.") when no game folder is stored.
std::optional<PathSettings> paths_with_game(Shell& shell) {
  PathSettings paths = load_paths(shell.ledger, shell.program.CONFIG_FILE);
  if (!paths.game_path || paths.game_path->empty()) {
    shell.ledger.error("Game path not set.");
    return std::nullopt;
  }
  return paths;
}

void set_paths(Shell& shell) { path_setup(shell.ledger, shell.program.CONFIG_FILE); }

void install(Shell& shell) {
  auto paths = paths_with_game(shell);
  if (!paths) return;
  const std::string manifest = paths->manifest_path.value_or("");
  install_mods(shell.ledger, shell.program.MOD_SETUP_FOLDER, manifest, *paths->game_path);
  check_for_metadata(shell.ledger, shell.ssl_context, manifest, *paths->game_path,
                     CheckMode::dependencies);
}

void manage(Shell& shell) {
  auto paths = paths_with_game(shell);
  if (!paths) return;
  manage_mods(shell.ledger, paths->manifest_path.value_or(""), *paths->game_path);
}

void update(Shell& shell) {
  auto [version, download_url] = check_for_updates(shell);
  if (!download_url) return;
  if (is_yes(ask("Install now? (y/n): "))) install_update(shell, *download_url);
}

void launch(Shell& shell) {
  auto paths = paths_with_game(shell);
  if (!paths) return;
  launch_game(shell.ledger, *paths->game_path, paths->mod_loader_path);
}

void show_metadata(Shell& shell) {
  auto paths = paths_with_game(shell);
  if (!paths) return;
  check_for_metadata(shell.ledger, shell.ssl_context, paths->manifest_path.value_or(""),
                     *paths->game_path, CheckMode::metadata);
}

struct MenuChoice {
  std::string_view key;
  std::string_view label;
  void (*action)(Shell&);
};

constexpr std::array MENU = {
    MenuChoice{"1", "Set paths", set_paths},
    MenuChoice{"2", "Install mods", install},
    MenuChoice{"3", "Manage installed mods", manage},
    MenuChoice{"4", "Check for updates", update},
    MenuChoice{"5", "Launch game", launch},
    MenuChoice{"6", "Show metadata", show_metadata},
};

void run_guarded(Shell& shell, void (*action)(Shell&)) {
  try {
    action(shell);
  } catch (const std::exception& failure) {
    shell.ledger.error(std::string("Unexpected error: ") + failure.what());
  }
}

}  // namespace

void run_menu(Shell& shell) {
  while (true) {
    shell.ledger.header("Ferrowind Main Menu");
    for (const auto& choice : MENU) {
      say(std::string(choice.key) + ". " + std::string(choice.label));
    }
    say("q. Quit");
    const std::string answer = ask("Choose an option: ");
    if (answer == "q" || answer == "Q") return;

    const MenuChoice* chosen = nullptr;
    for (const auto& choice : MENU) {
      if (answer == choice.key) chosen = &choice;
    }
    if (chosen == nullptr) {
      shell.ledger.error("Invalid choice.");
      continue;
    }
    run_guarded(shell, chosen->action);
  }
}

}  // namespace ferrowind
