// The program's command-line arguments as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments that follow the program's own name, as UTF-8 text. On POSIX systems these are
// main()'s argv as given; on Windows, where argv arrives in the ANSI code page, they are
// rebuilt from the wide command line. Never fails; an unreadable command line gives none.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace platform
