// The private temporary folder on POSIX systems: made with mkdir's own mode (no window in which
// it is open to others) and then looked at without following links, so that a folder planted
// by someone else under our name is never used.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "platform/private_folder.h"

namespace platform {

Result<std::filesystem::path> private_temp_folder() {
  const uid_t user = ::geteuid();
  const std::filesystem::path folder = temp_folder() / ("ferrowind-" + std::to_string(user));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Failure{to_utf8(folder) + ": " + std::generic_category().message(errno)};
  }
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) {
    return Failure{to_utf8(folder) + ": " + std::generic_category().message(errno)};
  }
  std::string problem;
  if (S_ISLNK(seen.st_mode)) {
    problem = "is a link, not a folder";
  } else if (!S_ISDIR(seen.st_mode)) {
    problem = "is not a folder";
  } else if (seen.st_uid != user) {
    problem = "belongs to user " + std::to_string(seen.st_uid) + ", not " + std::to_string(user);
  } else if ((seen.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(seen.st_mode & 07777));
    problem = "group or others may use it (mode " + std::string(mode) + ")";
  }
  if (!problem.empty()) return Failure{to_utf8(folder) + " " + problem};
  return folder;
}

}  // namespace platform
