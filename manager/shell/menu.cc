// The main menu loop. Each choice that works on the game loads the path settings afresh and
// hands the game paths to the operations, so nothing is carried from one choice to the next but
// what is on disk. The loop holds the manager's one handler for failures from below: an
// exception that escapes an action is reported and the menu comes back.
#include "manager/shell/menu.h"

#include <array>
#include <exception>
#include <optional>
#include <string>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/dependency_check.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/metadata_display.h"
#include "manager/mods/mod_install.h"
#include "manager/mods/mod_removal.h"
#include "manager/mods/mod_switching.h"
#include "manager/selfupdate/startup_check.h"
#include "manager/selfupdate/update_check.h"
#include "manager/selfupdate/update_install.h"
#include "manager/shell/game_launch.h"
#include "manager/shell/mod_lists.h"
#include "manager/shell/path_setup.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"
#include "manager/shell/stored_game_paths.h"
#include "manager/spacedock/find_mods.h"
#include "manager/spacedock/upgrade.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// What the menu does once a choice is done.
enum class AfterChoice { show_menu, end_program };

AfterChoice set_paths(Shell& shell) {
  set_up_paths(shell.ledger, shell.program.config_file);
  return AfterChoice::show_menu;
}

AfterChoice install(Shell& shell) {
  if (const auto paths = stored_game_paths(shell)) {
    install_mods(shell.ledger, shell.program.mod_setup_folder, *paths);
    check_dependencies(shell.ledger, shell.tls, *paths);
  }
  return AfterChoice::show_menu;
}

AfterChoice remove_mods(Shell& shell) {
  if (const auto paths = stored_game_paths(shell)) remove_chosen_mods(shell.ledger, *paths);
  return AfterChoice::show_menu;
}

AfterChoice update(Shell& shell) {
  const auto release = check_for_updates(shell.ledger, shell.tls, shell.program.release_cache_file);
  if (!release || !release->download_url) return AfterChoice::show_menu;
  if (!is_yes(ask("Install now? (y/n): "))) return AfterChoice::show_menu;
  const bool handed_over = install_update(shell.ledger, shell.tls, shell.program.folder, *release);
  return handed_over ? AfterChoice::end_program : AfterChoice::show_menu;
}

AfterChoice launch(Shell& shell) {
  if (const auto paths = stored_game_paths(shell)) launch_game(shell.ledger, *paths);
  return AfterChoice::show_menu;
}

AfterChoice metadata_display(Shell& shell) {
  if (const auto paths = stored_game_paths(shell)) show_metadata(shell.ledger, *paths);
  return AfterChoice::show_menu;
}

AfterChoice switch_mods(Shell& shell) {
  if (const auto paths = stored_game_paths(shell)) switch_chosen_mods(shell.ledger, *paths);
  return AfterChoice::show_menu;
}

AfterChoice find_on_spacedock(Shell& shell) {
  if (const auto paths = stored_game_paths(shell)) find_mods_menu(shell.ledger, shell.tls, *paths);
  return AfterChoice::show_menu;
}

AfterChoice update_mods(Shell& shell) {
  if (const auto paths = stored_game_paths(shell))
    update_mods_menu(shell.ledger, shell.tls, *paths);
  return AfterChoice::show_menu;
}

AfterChoice profiles(Shell& shell) {
  profiles_menu(shell);
  return AfterChoice::show_menu;
}

struct MenuChoice {
  std::string_view key;
  std::string_view label;
  AfterChoice (*action)(Shell&);
};

constexpr std::array MENU = {
    MenuChoice{"1", "Set paths", set_paths},
    MenuChoice{"2", "Install mods", install},
    MenuChoice{"3", "Manage installed mods", remove_mods},
    MenuChoice{"4", "Check for updates", update},
    MenuChoice{"5", "Launch game", launch},
    MenuChoice{"6", "Show metadata", metadata_display},
    MenuChoice{"7", "Enable or disable mods", switch_mods},
    MenuChoice{"8", "Find mods on SpaceDock", find_on_spacedock},
    MenuChoice{"9", "Update mods", update_mods},
    MenuChoice{"10", "Profiles", profiles},
};

// Shows the menu once and runs the choice typed.
AfterChoice run_one_choice(Shell& shell, bool first_menu) {
  if (shell.startup_check) show_startup_notice(shell.ledger, *shell.startup_check, first_menu);
  shell.ledger.header("Ferrowind Main Menu");
  for (const auto& choice : MENU) {
    platform::say(std::string(choice.key) + ". " + std::string(choice.label));
  }
  platform::say("q. Quit");
  const std::string answer = ask("Choose an option: ");
  if (answer == "q" || answer == "Q") return AfterChoice::end_program;

  for (const auto& choice : MENU) {
    if (answer == choice.key) return choice.action(shell);
  }
  shell.ledger.error("Invalid choice.");
  return AfterChoice::show_menu;
}

}  // namespace

void run_menu(Shell& shell) {
  for (bool first_menu = true;; first_menu = false) {
    try {
      if (run_one_choice(shell, first_menu) == AfterChoice::end_program) return;
    } catch (const InputClosed&) {
      // Nobody is left to answer: end as if the player had quit.
      return;
    } catch (const std::exception& failure) {
      shell.ledger.error(std::string("Unexpected error: ") + platform::printable(failure.what()));
    }
  }
}

}  // namespace ferrowind
