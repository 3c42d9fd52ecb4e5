// Environment variables on POSIX systems: the bytes are taken to be UTF-8.
#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> get_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
