// The folder lock on POSIX systems: flock() on the folder itself, opened close-on-exec so that
// the programs this one starts do not hold it too.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/paths.h"

namespace platform {
namespace {

int descriptor_of(void* handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)) - 1;
}

void* handle_of(int descriptor) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor) + 1);
}

int lock(int descriptor, int how) {
  int result;
  do {
    result = ::flock(descriptor, how);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder,
                                       const std::function<void()>& waiting) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return Failure{to_utf8(folder) + ": " + std::generic_category().message(errno)};
  }
  if (lock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int first = errno;
    if (first == EWOULDBLOCK) {
      waiting();
      if (lock(descriptor, LOCK_EX) == 0) return FolderLock(handle_of(descriptor));
    }
    const int error = first == EWOULDBLOCK ? errno : first;
    ::close(descriptor);
    return Failure{to_utf8(folder) + ": " + std::generic_category().message(error)};
  }
  return FolderLock(handle_of(descriptor));
}

void FolderLock::release() {
  if (handle_ != nullptr) ::close(descriptor_of(handle_));
  handle_ = nullptr;
}

}  // namespace platform
