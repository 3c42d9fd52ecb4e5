// What the mod list commands, the Profiles menu and a dropped list share: the list file's name,
// writing it, and importing one from a file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ferrowind {

class Ledger;
struct Shell;

// `file` with ".ferrowind.toml" appended unless it ends so already (in any letter case).
std::string mod_list_file_name(const std::string& file);

// True when `file` ends in ".ferrowind.toml" in any letter case.
bool is_mod_list_file_name(std::string_view file);

// Writes the list's text to `file` in one rename; false after an error line.
bool write_mod_list(Ledger& ledger, const std::filesystem::path& file, const std::string& text);

// Reads the list at `file` (at most 1 MiB) and makes the stored game match it
// (import_mod_list), `shown` naming it on the plan. False after an error line when the file
// cannot be read as a list or the game paths are not set, and when the game does not match the
// list in the end.
bool import_mod_list_file(Shell& shell, const std::filesystem::path& file, std::string_view shown,
                          bool exact);

// The profile actions, `name` already checked (profile_name_problem): save the game's mods as
// the profile (replacing one of that name), make the game match it with `exact` (after "No
// profile is called {name}." when there is none), delete it. False after an error line.
bool save_profile(Shell& shell, const std::string& name);
bool use_profile(Shell& shell, const std::string& name);
bool delete_profile(Shell& shell, const std::string& name);

// Menu 10, "Profiles": lists the saved profiles and offers to save, use or delete one until the
// player quits it.
void profiles_menu(Shell& shell);

}  // namespace ferrowind
