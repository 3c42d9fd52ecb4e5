// Free space from statvfs: the blocks available to unprivileged users, not those kept back for
// the superuser.
#include <sys/statvfs.h>

#include <cerrno>
#include <system_error>

#include "platform/disk_space.h"

namespace platform {

Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0) {
    return Failure{std::generic_category().message(errno)};
  }
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace platform
