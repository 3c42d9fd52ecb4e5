// The commands on mod lists and profiles: export, import and profile. Each takes the stored game
// paths as a menu choice does; the lists are read and the plans carried out by manager/mods and
// manager/spacedock.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/mod_list.h"
#include "manager/mods/mod_list_plan.h"
#include "manager/shell/commands.h"
#include "manager/shell/mod_lists.h"
#include "manager/shell/profiles.h"
#include "manager/shell/stored_game_paths.h"
#include "platform/console.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// Sets the answer to the plan's question that --yes or --no chose; on a terminal it is asked.
void answer_plan_question(Answers answers) {
  if (answers == Answers::all_yes) answer_every_question("y");
  if (answers == Answers::all_no) answer_every_question("n");
}

int export_to(Shell& shell, const std::optional<std::string>& file) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  const auto list = current_mod_list(shell.ledger, *paths);
  if (!list) return EXIT_FAILED;
  std::string without_source;
  for (const ModListEntry& entry : list->mods) {
    if (entry.has_source()) continue;
    without_source += (without_source.empty() ? "" : ", ") + platform::printable(entry.folder);
  }
  const std::string text = mod_list_text(*list);
  if (!file) {
    platform::say(std::string_view(text).substr(0, text.size() - 1));  // without its last line end
  } else if (!write_mod_list(shell.ledger, platform::to_path(*file), text)) {
    return EXIT_FAILED;
  } else {
    shell.ledger.success("Wrote the list of " + std::to_string(list->mods.size()) + " mods to " +
                         platform::printable(*file));
  }
  if (!without_source.empty()) {
    shell.ledger.info("No source is known of these, so an import elsewhere cannot fetch them: " +
                      without_source);
  }
  return EXIT_DONE;
}

int list_profiles(Shell& shell) {
  const auto names = saved_profiles(shell.ledger, shell.program.profiles_folder);
  if (!names) return EXIT_FAILED;
  if (names->empty()) shell.ledger.info("No profiles saved.");
  for (const std::string& name : *names) platform::say(platform::printable(name));
  return EXIT_DONE;
}

}  // namespace

int export_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {});
  if (!parsed) return EXIT_USAGE;
  if (parsed->operands.size() > 1) return usage_error("export takes at most one file");
  std::optional<std::string> file;
  if (!parsed->operands.empty()) file = mod_list_file_name(parsed->operands.front());
  // Without a file standard output holds the list, and the status lines go to standard error.
  return with_json_output(shell, !file, [&](Shell& used) { return export_to(used, file); });
}

int import_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--yes"}, {"--no"}, {"--exact"}});
  if (!parsed) return EXIT_USAGE;
  const auto answers = chosen_answers(*parsed);
  if (!answers) return EXIT_USAGE;
  if (parsed->operands.size() != 1) return usage_error("import needs one mod list file");
  answer_plan_question(*answers);
  const std::string& file = parsed->operands.front();
  const bool matched =
      import_mod_list_file(shell, platform::to_path(file), file, parsed->has("--exact"));
  return matched ? EXIT_DONE : EXIT_FAILED;
}

int profile_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--yes"}, {"--no"}});
  if (!parsed) return EXIT_USAGE;
  const auto answers = chosen_answers(*parsed);
  if (!answers) return EXIT_USAGE;
  const std::vector<std::string>& operands = parsed->operands;
  if (operands.empty()) return usage_error("profile needs save, use, list or delete");
  const std::string& action = operands.front();
  if (action == "list") {
    if (operands.size() != 1) return usage_error("profile list takes no name");
    return list_profiles(shell);
  }
  if (action != "save" && action != "use" && action != "delete") {
    return usage_error("unknown profile action " + action);
  }
  if (operands.size() != 2) return usage_error("profile " + action + " needs one profile name");
  const std::string& name = operands[1];
  if (const auto problem = profile_name_problem(name)) {
    return usage_error("cannot use " + name + " as a profile name: " + *problem);
  }
  bool done = false;
  if (action == "save") {
    done = save_profile(shell, name);
  } else if (action == "use") {
    answer_plan_question(*answers);
    done = use_profile(shell, name);
  } else {
    done = delete_profile(shell, name);
  }
  return done ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace ferrowind
