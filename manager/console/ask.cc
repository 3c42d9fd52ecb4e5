// Asking on the console: the prompt is flushed before the answer is read, so it is on the screen
// while the player types; answers are taken exactly as typed.
#include "manager/console/ask.h"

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

bool is_yes(std::string_view answer) {
  return platform::to_lower(answer) == "y";
}

}  // namespace ferrowind
