// Mod list files as the shell handles them: named, written and read here, judged and carried out
// by manager/mods and manager/spacedock. Also the Profiles menu, which offers the profile
// command's actions by number.
#include "manager/shell/mod_lists.h"

#include <optional>
#include <system_error>
#include <vector>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/mod_list.h"
#include "manager/mods/mod_list_plan.h"
#include "manager/shell/profiles.h"
#include "manager/shell/program.h"
#include "manager/shell/stored_game_paths.h"
#include "manager/spacedock/mod_list_import.h"
#include "platform/console.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {

bool is_mod_list_file_name(std::string_view file) {
  return platform::to_lower(file).ends_with(MOD_LIST_SUFFIX);
}

std::string mod_list_file_name(const std::string& file) {
  return is_mod_list_file_name(file) ? file : file + std::string(MOD_LIST_SUFFIX);
}

bool write_mod_list(Ledger& ledger, const fs::path& file, const std::string& text) {
  if (auto written = platform::write_file(file, platform::to_native_line_ends(text)); !written) {
    ledger.error("Could not write " + platform::printable(platform::to_utf8(file)) + ": " +
                 platform::printable(written.reason()));
    return false;
  }
  return true;
}

bool import_mod_list_file(Shell& shell, const fs::path& file, std::string_view shown, bool exact) {
  const std::string shown_text = platform::printable(shown);
  auto text = platform::read_file(file, MAX_MOD_LIST_BYTES);
  auto list = text ? parse_mod_list_text(*text)
                   : platform::Result<ReadModList>(platform::Failure{text.reason()});
  if (!list) {
    shell.ledger.error("Could not read the mod list " + shown_text + ": " +
                       platform::printable(list.reason()));
    return false;
  }
  const auto paths = stored_game_paths(shell);
  if (!paths) return false;
  return import_mod_list(shell.ledger, shell.tls, *paths, *list, shown, exact);
}

bool save_profile(Shell& shell, const std::string& name) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return false;
  const auto list = current_mod_list(shell.ledger, *paths);
  if (!list) return false;
  const fs::path& folder = shell.program.profiles_folder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    shell.ledger.error("Could not create " + platform::printable(platform::to_utf8(folder)) + ": " +
                       platform::printable(error.message()));
    return false;
  }
  if (!write_mod_list(shell.ledger, profile_file(folder, name), mod_list_text(*list))) {
    return false;
  }
  shell.ledger.success("Saved profile " + platform::printable(name) + " (" +
                       std::to_string(list->mods.size()) + " mods).");
  return true;
}

bool use_profile(Shell& shell, const std::string& name) {
  const fs::path file = profile_file(shell.program.profiles_folder, name);
  if (platform::entry_kind(file) != platform::EntryKind::file) {
    shell.ledger.error("No profile is called " + platform::printable(name) + ".");
    return false;
  }
  return import_mod_list_file(shell, file, "profile " + name, true);
}

bool delete_profile(Shell& shell, const std::string& name) {
  const fs::path file = profile_file(shell.program.profiles_folder, name);
  if (platform::entry_kind(file) != platform::EntryKind::file) {
    shell.ledger.error("No profile is called " + platform::printable(name) + ".");
    return false;
  }
  std::error_code error;
  fs::remove(file, error);
  if (error) {
    shell.ledger.error("Could not delete profile " + platform::printable(name) + ": " +
                       platform::printable(error.message()));
    return false;
  }
  shell.ledger.success("Deleted profile " + platform::printable(name) + ".");
  return true;
}

namespace {

// Asks for a profile name until one is usable or the answer is empty.
std::optional<std::string> ask_profile_name(Ledger& ledger) {
  for (;;) {
    const std::string name = ask("Profile name (empty to go back): ");
    if (name.empty()) return std::nullopt;
    const auto problem = profile_name_problem(name);
    if (!problem) return name;
    ledger.error("Cannot use " + platform::printable(name) + " as a profile name: " + *problem +
                 ".");
  }
}

}  // namespace

void profiles_menu(Shell& shell) {
  for (;;) {
    const auto names = saved_profiles(shell.ledger, shell.program.profiles_folder);
    if (!names) return;
    shell.ledger.heading("Profiles");
    if (names->empty()) shell.ledger.info("No profiles saved.");
    for (std::size_t i = 0; i < names->size(); ++i) {
      platform::say(std::to_string(i + 1) + ". " + platform::printable((*names)[i]));
    }
    const std::string action =
        ask("s to save the mods as a profile, u to use one, d to delete one, q to go back: ");
    if (action == "q" || action == "Q") return;
    if (action == "s" || action == "S") {
      if (const auto name = ask_profile_name(shell.ledger)) save_profile(shell, *name);
      continue;
    }
    if (action != "u" && action != "U" && action != "d" && action != "D") {
      shell.ledger.error("Invalid choice.");
      continue;
    }
    if (names->empty()) continue;
    const auto position = chosen_list_position(ask("Profile number: "), names->size());
    if (!position) {
      shell.ledger.error("Invalid choice.");
      continue;
    }
    const std::string& name = (*names)[*position];
    if (action == "u" || action == "U") {
      use_profile(shell, name);
    } else {
      delete_profile(shell, name);
    }
  }
}

}  // namespace ferrowind
