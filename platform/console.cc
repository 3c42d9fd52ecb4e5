// Console output that is the same on every platform: plain lines on standard output, each
// flushed as soon as it is written.
#include <iostream>

#include "platform/console.h"

namespace platform {

void say(std::string_view line) {
  std::cout << line << '\n';
  std::cout.flush();
}

}  // namespace platform
