// Path text that is the same on every platform: joining by text, with the platform's separator.
#include "platform/paths.h"

namespace platform {

std::string append_name(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  joined += PATH_SEPARATOR;
  joined += name;
  return joined;
}

}  // namespace platform
