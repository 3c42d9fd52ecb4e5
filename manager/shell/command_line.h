// Commands: Ferrowind started with arguments runs one command with the menu's operations and
// ends, without the banner, the menu or the start-up update notice.
#pragma once

#include <string>
#include <vector>

namespace ferrowind {

struct Shell;

// The usage text: the command line's form and one entry per command.
std::string usage_text();

// True when every argument names an existing file ending in ".zip" in any letter case: what
// Windows passes when archives are dropped on the program or opened with it.
bool are_dropped_archives(const std::vector<std::string>& arguments);

// True when the one argument names an existing file ending in ".ferrowind.toml" in any letter
// case: a mod list dropped on the program or opened with it.
bool is_dropped_mod_list(const std::vector<std::string>& arguments);

// Runs the command the arguments (without the program's own name) give; returns the exit status.
int run_command(Shell& shell, const std::vector<std::string>& arguments);

// Installs dropped archives as the install command does, then waits for Enter so that the
// window stays open; returns the exit status.
int install_dropped_archives(Shell& shell, const std::vector<std::string>& archives);

// Imports a dropped mod list as the import command does, asking before it changes anything,
// then waits for Enter so that the window stays open; returns the exit status.
int import_dropped_mod_list(Shell& shell, const std::string& file);

}  // namespace ferrowind
