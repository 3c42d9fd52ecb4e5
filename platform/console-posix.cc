// The console on POSIX systems: terminals speak UTF-8 and ANSI colours already.
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/console.h"

namespace platform {

void setup_console() {}

std::optional<std::string> read_line() {
  std::cout.flush();
  std::string line;
  // getline fails only when input ended before any character; a last line without its line
  // break still counts as a line.
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

bool output_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool input_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

}  // namespace platform
