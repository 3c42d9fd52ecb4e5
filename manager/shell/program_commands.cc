// The commands that start programs: the game (launch) and Ferrowind's own update.
#include <string>

#include "manager/selfupdate/update_check.h"
#include "manager/selfupdate/update_install.h"
#include "manager/shell/commands.h"
#include "manager/shell/game_launch.h"
#include "manager/shell/stored_game_paths.h"

namespace ferrowind {

int launch_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {});
  if (!parsed) return EXIT_USAGE;
  if (!parsed->operands.empty()) return usage_error("launch takes no arguments");
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  return launch_game(shell.ledger, *paths) ? EXIT_DONE : EXIT_FAILED;
}

int update_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--check"}});
  if (!parsed) return EXIT_USAGE;
  if (!parsed->operands.empty()) return usage_error("update takes no arguments");
  const auto release = check_for_updates(shell.ledger, shell.tls);
  if (!release) return EXIT_FAILED;
  if (parsed->has("--check") || !release->download_url) return EXIT_DONE;
  const bool handed_over = install_update(shell.ledger, shell.tls, shell.program.folder, *release);
  return handed_over ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace ferrowind
