// The commands that start programs (the game, Ferrowind's own update) and the one about the
// program itself (its licenses).
#include <filesystem>
#include <string>

#include "manager/selfupdate/update_check.h"
#include "manager/selfupdate/update_install.h"
#include "manager/shell/commands.h"
#include "manager/shell/game_launch.h"
#include "manager/shell/stored_game_paths.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/paths.h"
#include "platform/unicode.h"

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
  const auto release = check_for_updates(shell.ledger, shell.tls, shell.program.release_cache_file);
  if (!release) return EXIT_FAILED;
  if (parsed->has("--check") || !release->download_url) return EXIT_DONE;
  const bool handed_over = install_update(shell.ledger, shell.tls, shell.program.folder, *release);
  return handed_over ? EXIT_DONE : EXIT_FAILED;
}

int licenses_command(Shell& shell, const CommandArgs& arguments) {
  if (!arguments.empty()) return usage_error("--licenses takes no arguments");
  const std::filesystem::path notices = shell.program.folder / platform::to_path(NOTICES_FILE);
  // Our own file, but never read without bound: the notices are some hundred kilobytes.
  auto text = platform::read_file(notices, 16 * platform::MIB);
  if (!text) {
    shell.ledger.error("Could not read " + platform::printable(platform::to_utf8(notices)) + ": " +
                       platform::printable(text.reason()));
    return EXIT_FAILED;
  }
  std::string lines;
  for (std::size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] != '\r' || i + 1 >= text->size() || (*text)[i + 1] != '\n') lines += (*text)[i];
  }
  if (lines.ends_with('\n')) lines.pop_back();
  platform::say(lines);
  return EXIT_DONE;
}

}  // namespace ferrowind
