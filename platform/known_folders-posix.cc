// POSIX systems keep no known folders of their own: the search uses the home folder alone.
#include "platform/known_folders.h"

namespace platform {

std::optional<std::string> documents_folder() {
  return std::nullopt;
}

}  // namespace platform
