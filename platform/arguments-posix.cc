// Command-line arguments on POSIX systems: argv already holds the bytes we were given.
#include "platform/arguments.h"

namespace platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace platform
