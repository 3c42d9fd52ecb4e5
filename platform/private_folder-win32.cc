// The private temporary folder on Windows: the user's TEMP folder, which lives in the user's
// profile and is closed to other users by its permissions.
#include "platform/paths.h"
#include "platform/private_folder.h"

namespace platform {

Result<std::filesystem::path> private_temp_folder() {
  return temp_folder();
}

}  // namespace platform
