// Listing a folder for the tree walk on POSIX systems: each folder is read once with readdir,
// and its entries are sorted into files and subfolders by the type the listing reports; only
// links (and entries of file systems that report no type) need a stat. Folders whose path is
// longer than the system takes in one call are opened a piece at a time.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/tree_walk_listing.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

#ifdef O_PATH
constexpr int PASS_THROUGH_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int PASS_THROUGH_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opens the folder at `path` for listing; -1 when it cannot be opened. A path too long for
// one call is opened in pieces of whole names, each relative to the folder opened before.
int open_folder(const std::string& path) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  const int folder = ::open(path.c_str(), flags);
  if (folder >= 0 || errno != ENAMETOOLONG) return folder;

  int base = AT_FDCWD;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.size();
    if (end - start >= PATH_MAX) {
      end = path.rfind('/', start + PATH_MAX - 1);
      if (end == std::string::npos || end < start) break;
      if (end == start) end = start + 1;  // the root folder itself: "/"
    }
    const bool last = end == path.size();
    const std::string piece = path.substr(start, end - start);
    const int next = ::openat(base, piece.c_str(), last ? flags : PASS_THROUGH_FLAGS);
    if (base != AT_FDCWD) ::close(base);
    if (next < 0 || last) return next;
    base = next;
    start = end;
    while (start < path.size() && path[start] == '/') ++start;  // never an absolute piece
    if (start == path.size()) return ::openat(base, ".", flags);
  }
  if (base != AT_FDCWD) ::close(base);
  errno = ENAMETOOLONG;
  return -1;
}

// What an entry is, as far as the walk cares.
enum class ListedKind { kFile, kFolder, kFolderLink };

ListedKind kind_of(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  struct stat status;
  if (type == DT_UNKNOWN) {  // some file systems do not say: ask, without following links
    if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
      return ListedKind::kFile;
    if (S_ISDIR(status.st_mode)) return ListedKind::kFolder;
    if (!S_ISLNK(status.st_mode)) return ListedKind::kFile;
    type = DT_LNK;
  }
  if (type == DT_DIR) return ListedKind::kFolder;
  if (type != DT_LNK) return ListedKind::kFile;
  // A link counts as what it points to (a broken link as a file); a folder link is never entered.
  if (::fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode)) {
    return ListedKind::kFolderLink;
  }
  return ListedKind::kFile;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::optional<ListedFolder> list_folder(const fs::path& path) {
  const int folder = open_folder(path.native());
  if (folder < 0) return std::nullopt;
  DIR* stream = ::fdopendir(folder);
  if (stream == nullptr) {
    ::close(folder);
    return std::nullopt;
  }
  ListedFolder listed;
  listed.listing.folder = path;
  bool broken = false;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      broken = errno != 0;
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    switch (kind_of(folder, *entry)) {
      case ListedKind::kFile:
        listed.listing.files.emplace_back(entry->d_name);
        break;
      case ListedKind::kFolder:
        listed.listing.subfolders.emplace_back(entry->d_name);
        listed.to_enter.push_back(path / listed.listing.subfolders.back());
        break;
      case ListedKind::kFolderLink:
        listed.listing.subfolders.emplace_back(entry->d_name);
        break;
    }
  }
  ::closedir(stream);  // closes `folder` too
  if (broken) return std::nullopt;
  return listed;
}

}  // namespace platform
