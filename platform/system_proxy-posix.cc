// POSIX systems keep their proxy settings in the environment, which libcurl reads itself.
#include "platform/system_proxy.h"

namespace platform {

std::optional<SystemProxy> system_proxy_for(std::string_view) {
  return std::nullopt;
}

}  // namespace platform
