// The commands on SpaceDock: search, get, outdated and upgrade. Each takes the stored game paths
// as a menu choice does and calls the operations of manager/spacedock.
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/shell/commands.h"
#include "manager/shell/json_output.h"
#include "manager/shell/stored_game_paths.h"
#include "manager/spacedock/find_mods.h"
#include "manager/spacedock/mod_get.h"
#include "manager/spacedock/outdated.h"
#include "manager/spacedock/upgrade.h"
#include "platform/console.h"

namespace ferrowind {
namespace {

int search_mods(Shell& shell, const std::string& text, bool json) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  SpaceDock asked = spacedock(shell.tls);
  const auto found = find_mods(shell.ledger, asked, *paths, text);
  if (!found) return EXIT_FAILED;
  if (json) {
    platform::say(found_mods_json(found->mods));
    return EXIT_DONE;
  }
  for (const FoundMod& mod : found->mods) platform::say(found_mod_lines(mod));
  show_found_count(shell.ledger, *found, text);
  return EXIT_DONE;
}

int list_outdated(Shell& shell, bool json) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  SpaceDock asked = spacedock(shell.tls);
  const auto check = check_outdated(shell.ledger, asked, *paths);
  if (!check) return EXIT_FAILED;
  if (json) {
    platform::say(outdated_mods_json(check->outdated));
  } else {
    show_outdated(shell.ledger, *check);
  }
  return EXIT_DONE;
}

}  // namespace

int search_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--json"}});
  if (!parsed) return EXIT_USAGE;
  if (parsed->operands.empty()) return usage_error("search needs the text to look for");
  std::string text;
  for (const std::string& word : parsed->operands) text += (text.empty() ? "" : " ") + word;
  const bool json = parsed->has("--json");
  return with_json_output(shell, json, [&](Shell& used) { return search_mods(used, text, json); });
}

int get_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--yes"}, {"--no"}, {"--version", true}});
  if (!parsed) return EXIT_USAGE;
  const auto answers = chosen_answers(*parsed);
  if (!answers) return EXIT_USAGE;
  if (parsed->operands.empty()) return usage_error("get needs a SpaceDock id or a mod name");
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  set_answers(shell, *answers);
  const bool got =
      get_mods(shell.ledger, shell.tls, *paths, parsed->operands, parsed->value("--version"));
  return got ? EXIT_DONE : EXIT_FAILED;
}

int outdated_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--json"}});
  if (!parsed) return EXIT_USAGE;
  if (!parsed->operands.empty()) return usage_error("outdated takes no names");
  const bool json = parsed->has("--json");
  return with_json_output(shell, json, [&](Shell& used) { return list_outdated(used, json); });
}

int upgrade_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--yes"}, {"--no"}, {"--all"}});
  if (!parsed) return EXIT_USAGE;
  const auto answers = chosen_answers(*parsed);
  if (!answers) return EXIT_USAGE;
  const bool all = parsed->has("--all");
  if (all == !parsed->operands.empty()) {
    return usage_error("upgrade needs either mod names or --all");
  }
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  set_answers(shell, *answers);
  return upgrade_mods(shell.ledger, shell.tls, *paths, parsed->operands) ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace ferrowind
