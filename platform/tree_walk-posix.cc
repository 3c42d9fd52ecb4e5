// The tree walk on POSIX systems: each folder is read once with readdir, and its entries are
// sorted into files and subfolders by the type the listing reports; only links (and entries of
// file systems that report no type) need a stat. Folders whose path is longer than the system
// takes in one call are opened a piece at a time.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/tree_walk.h"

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
enum class EntryKind { kFile, kFolder, kFolderLink };

EntryKind kind_of(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  struct stat status;
  if (type == DT_UNKNOWN) {  // some file systems do not say: ask, without following links
    if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kFile;
    if (S_ISDIR(status.st_mode)) return EntryKind::kFolder;
    if (!S_ISLNK(status.st_mode)) return EntryKind::kFile;
    type = DT_LNK;
  }
  if (type == DT_DIR) return EntryKind::kFolder;
  if (type != DT_LNK) return EntryKind::kFile;
  // A link counts as what it points to (a broken link as a file); a folder link is never entered.
  if (::fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode)) {
    return EntryKind::kFolderLink;
  }
  return EntryKind::kFile;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

TreeWalk::TreeWalk(fs::path root) {
  pending_.push_back(std::move(root));
}

std::optional<FolderListing> TreeWalk::next() {
  while (!pending_.empty()) {
    FolderListing listing;
    listing.folder = std::move(pending_.back());
    pending_.pop_back();

    const int folder = open_folder(listing.folder.native());
    if (folder < 0) continue;  // cannot be listed: skipped
    DIR* stream = ::fdopendir(folder);
    if (stream == nullptr) {
      ::close(folder);
      continue;
    }
    std::vector<fs::path> enter;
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
        case EntryKind::kFile:
          listing.files.emplace_back(entry->d_name);
          break;
        case EntryKind::kFolder:
          listing.subfolders.emplace_back(entry->d_name);
          enter.push_back(listing.folder / listing.subfolders.back());
          break;
        case EntryKind::kFolderLink:
          listing.subfolders.emplace_back(entry->d_name);
          break;
      }
    }
    ::closedir(stream);    // closes `folder` too
    if (broken) continue;  // the listing broke off: the folder counts as unreadable
    for (auto next_folder = enter.rbegin(); next_folder != enter.rend(); ++next_folder) {
      pending_.push_back(std::move(*next_folder));
    }
    return listing;
  }
  return std::nullopt;
}

}  // namespace platform
