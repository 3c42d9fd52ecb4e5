// A folder for the program's own temporary files that no other user can read, fill or swap:
// downloads and unpacked updates wait there before they are used.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

// The user's private temporary folder. On POSIX systems the shared temporary folder holds one
// per user, "ferrowind-<uid>" (for example /tmp/ferrowind-1000), created with mode 0700 when
// missing; an existing one is refused when it is a link or no folder ("is a link, not a
// folder"), belongs to another user ("belongs to user 0, not 1000") or lets others in ("group
// or others may use it (mode 0755)"). On Windows the user's TEMP folder is private already and
// is the answer.
Result<std::filesystem::path> private_temp_folder();

}  // namespace platform
