#include "manager/shell/ask.h"

#include <iostream>

#include "platform/console.h"
#include "platform/unicode.h"

namespace ferrowind {

std::string ask(std::string_view prompt) {
  std::cout << prompt;
  std::cout.flush();
  auto line = platform::read_line();
  if (!line) throw InputClosed{};
  return *line;
}

bool is_yes(std::string_view answer) { return platform::to_lower(answer) == "y"; }

void say(std::string_view line) {
  std::cout << line << '\n';
  std::cout.flush();
}

}  // namespace ferrowind
