// The commands on the installed mods: install, list, remove, enable, disable and check. Each
// takes the stored game paths as a menu choice does and calls the same operations.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/dependency_check.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_install.h"
#include "manager/mods/mod_removal.h"
#include "manager/mods/mod_switching.h"
#include "manager/mods/switched_off.h"
#include "manager/shell/commands.h"
#include "manager/shell/json_output.h"
#include "manager/shell/path_entry.h"
#include "manager/shell/stored_game_paths.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

int list_mods(Shell& shell, bool json) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  // Only read: no descriptor is cleaned on disk, and an older switched-off list is resolved
  // without being stored.
  const auto state = read_mods_state(shell.ledger, *paths, DescriptorCleaning::read_only);
  if (!state) return EXIT_FAILED;
  std::vector<ListedMod> listed;
  for (const InstalledMod& mod : state->mods) {
    ListedMod line{.name = mod.name, .folder_name = mod.folder_name, .enabled = std::nullopt};
    const ManifestEntry* entry =
        state->manifest_entries ? manifest_entry_for(*state->manifest_entries, mod) : nullptr;
    if (entry != nullptr) line.enabled = entry->enabled;
    // A mod of the switched-off list is disabled, as the next rebuild writes it, whatever the
    // manifest says meanwhile.
    if (is_switched_off(state->switched_off, mod)) line.enabled = false;
    listed.push_back(std::move(line));
  }
  if (json) {
    platform::say(listed_mods_json(listed));
    return EXIT_DONE;
  }
  if (listed.empty()) shell.ledger.info("No installed mods found.");
  for (const ListedMod& mod : listed) {
    const std::string state_text = !mod.enabled   ? "not in manifest"
                                   : *mod.enabled ? "enabled"
                                                  : "disabled";
    platform::say(platform::printable(mod.name) + " (" + platform::printable(mod.folder_name) +
                  "): " + state_text);
  }
  return EXIT_DONE;
}

int check_mods(Shell& shell, bool json) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  const auto missing =
      check_dependencies(shell.ledger, shell.tls, *paths, DependencyOffer::report_only);
  if (!missing) return EXIT_FAILED;
  if (json) platform::say(missing_dependencies_json(*missing));
  return missing->empty() ? EXIT_DONE : EXIT_FAILED;
}

// The mods a command is given by name or folder name, at least one.
std::optional<std::vector<std::string>> named_mods(const std::string& command,
                                                   const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {});
  if (!parsed) return std::nullopt;
  if (parsed->operands.empty()) {
    usage_error(command + " needs at least one mod name");
    return std::nullopt;
  }
  return parsed->operands;
}

int switch_command(Shell& shell, const CommandArgs& arguments, bool on) {
  const auto names = named_mods(on ? "enable" : "disable", arguments);
  if (!names) return EXIT_USAGE;
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  return switch_mods_named(shell.ledger, *paths, *names, on) ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

int install_archives(Shell& shell, const CommandArgs& archives, Answers answers) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  std::vector<fs::path> files;
  for (const std::string& name : archives) {
    files.push_back(absolute_normal(platform::to_path(name)));
  }
  set_answers(shell, answers);
  const bool installed = install_mod_archives(shell.ledger, files, *paths);
  check_dependencies(shell.ledger, shell.tls, *paths);
  return installed ? EXIT_DONE : EXIT_FAILED;
}

int install_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--yes"}, {"--no"}});
  if (!parsed) return EXIT_USAGE;
  const auto answers = chosen_answers(*parsed);
  if (!answers) return EXIT_USAGE;
  if (parsed->operands.empty()) return usage_error("install needs at least one archive");
  return install_archives(shell, parsed->operands, *answers);
}

int list_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--json"}});
  if (!parsed) return EXIT_USAGE;
  if (!parsed->operands.empty()) return usage_error("list takes no names");
  const bool json = parsed->has("--json");
  return with_json_output(shell, json, [&](Shell& used) { return list_mods(used, json); });
}

int check_command(Shell& shell, const CommandArgs& arguments) {
  const auto parsed = parse_arguments(arguments, {{"--json"}});
  if (!parsed) return EXIT_USAGE;
  if (!parsed->operands.empty()) return usage_error("check takes no names");
  const bool json = parsed->has("--json");
  return with_json_output(shell, json, [&](Shell& used) { return check_mods(used, json); });
}

int remove_command(Shell& shell, const CommandArgs& arguments) {
  const auto names = named_mods("remove", arguments);
  if (!names) return EXIT_USAGE;
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  return remove_mods_named(shell.ledger, *paths, *names) ? EXIT_DONE : EXIT_FAILED;
}

int enable_command(Shell& shell, const CommandArgs& arguments) {
  return switch_command(shell, arguments, true);
}

int disable_command(Shell& shell, const CommandArgs& arguments) {
  return switch_command(shell, arguments, false);
}

}  // namespace ferrowind
