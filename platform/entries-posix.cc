// Entries and tree removal on POSIX systems: lstat tells a link from what it points to, and a
// tree is removed through folder descriptors opened with O_NOFOLLOW, so a link swapped in for
// a folder during the removal is never followed either.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/entries.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

Failure system_failure(int error) {
  return Failure{std::generic_category().message(error)};
}

// "link/" and "link/." would name what the link points to: the entry itself is meant.
fs::path entry_itself(fs::path path) {
  while ((!path.has_filename() || path.filename() == ".") && path.has_relative_path()) {
    path = path.parent_path();
  }
  return path;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entry `name` of the folder open as `parent` (AT_FDCWD: `name` is a whole path).
Status remove_at(int parent, const char* name) {
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? success() : system_failure(errno);
  }
  if (!S_ISDIR(status.st_mode)) {  // a file, a link or anything else: the entry itself goes
    if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) return system_failure(errno);
    return success();
  }

  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return system_failure(errno);
  DIR* stream = ::fdopendir(folder);
  if (stream == nullptr) {
    const int error = errno;
    ::close(folder);
    return system_failure(error);
  }
  // The names first, then the removals: a folder's listing is not changed while it is read.
  std::vector<std::string> names;
  int listing_error = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      listing_error = errno;
      break;
    }
    if (!is_dot_or_dot_dot(entry->d_name)) names.emplace_back(entry->d_name);
  }
  Status removed = listing_error != 0 ? Status(system_failure(listing_error)) : success();
  for (const std::string& entry : names) {
    if (!removed) break;
    removed = remove_at(::dirfd(stream), entry.c_str());
  }
  ::closedir(stream);  // closes `folder` too
  if (!removed) return removed;
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return system_failure(errno);
  }
  return success();
}

}  // namespace

Result<EntryKind> examine_entry(const fs::path& path) {
  struct stat status {};
  if (::lstat(entry_itself(path).c_str(), &status) != 0) {
    // ENOTDIR: a file stands where a folder on the way should be, so nothing can be below it.
    // Anything else (EACCES, ENAMETOOLONG, ELOOP, EIO...) says nothing about the entry.
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    return system_failure(errno);
  }
  if (S_ISLNK(status.st_mode)) return EntryKind::link;
  if (S_ISDIR(status.st_mode)) return EntryKind::folder;
  if (S_ISREG(status.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

EntryKind entry_kind(const fs::path& path) {
  const auto kind = examine_entry(path);
  return kind ? *kind : EntryKind::unknown;
}

Status remove_tree(const fs::path& path) {
  return remove_at(AT_FDCWD, entry_itself(path).c_str());
}

}  // namespace platform
