// The handlers of the command line's commands, grouped by the file that holds them; each takes
// the arguments after the command's name and returns the exit status. command_line.cc's table
// names them with their usage and whether they change files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manager/shell/command_arguments.h"

namespace ferrowind {

using CommandArgs = std::vector<std::string>;

// mod_commands.cc: the installed mods.
int install_command(Shell& shell, const CommandArgs& arguments);
int list_command(Shell& shell, const CommandArgs& arguments);
int remove_command(Shell& shell, const CommandArgs& arguments);
int enable_command(Shell& shell, const CommandArgs& arguments);
int disable_command(Shell& shell, const CommandArgs& arguments);
int check_command(Shell& shell, const CommandArgs& arguments);

// Installs archives given by their paths as the install command does (dropped archives too).
int install_archives(Shell& shell, const CommandArgs& archives, Answers answers);

// path_commands.cc: the path settings and where new mods go.
int paths_command(Shell& shell, const CommandArgs& arguments);

// spacedock_commands.cc: finding, installing and updating mods from SpaceDock.
int search_command(Shell& shell, const CommandArgs& arguments);
int get_command(Shell& shell, const CommandArgs& arguments);
int outdated_command(Shell& shell, const CommandArgs& arguments);
int upgrade_command(Shell& shell, const CommandArgs& arguments);

// mod_list_commands.cc: mod lists and profiles.
int export_command(Shell& shell, const CommandArgs& arguments);
int import_command(Shell& shell, const CommandArgs& arguments);
int profile_command(Shell& shell, const CommandArgs& arguments);

// program_commands.cc: starting the game, updating Ferrowind, its licenses.
int launch_command(Shell& shell, const CommandArgs& arguments);
int update_command(Shell& shell, const CommandArgs& arguments);
int licenses_command(Shell& shell, const CommandArgs& arguments);

// The notices of the third-party libraries in the program folder, which --licenses prints.
inline constexpr std::string_view NOTICES_FILE = "THIRD-PARTY-NOTICES.txt";

}  // namespace ferrowind
