// The tree walk on Windows, over std::filesystem: the walk keeps a stack of folders still to
// visit; listing a folder reads its entries once, with the entry types the listing itself
// reports, and only links (reparse points) need a look at their target.
#include "platform/tree_walk.h"

#include <system_error>

namespace fs = std::filesystem;

namespace platform {

TreeWalk::TreeWalk(fs::path root) { pending_.push_back(std::move(root)); }

std::optional<FolderListing> TreeWalk::next() {
  while (!pending_.empty()) {
    FolderListing listing;
    listing.folder = std::move(pending_.back());
    pending_.pop_back();

    std::error_code error;
    fs::directory_iterator it(listing.folder, error);
    if (error) continue;  // cannot be listed: skipped
    std::vector<fs::path> enter;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::directory_entry& entry = *it;
      std::error_code type_error;
      const bool link = entry.is_symlink(type_error);
      // A link counts as what it points to, but a link to a folder is never entered.
      const bool folder = entry.is_directory(type_error);
      if (folder) {
        listing.subfolders.push_back(entry.path().filename());
        if (!link) enter.push_back(entry.path());
      } else {
        listing.files.push_back(entry.path().filename());
      }
    }
    if (error) continue;  // the listing broke off: treat the folder as unreadable
    for (auto folder = enter.rbegin(); folder != enter.rend(); ++folder) {
      pending_.push_back(std::move(*folder));
    }
    return listing;
  }
  return std::nullopt;
}

}  // namespace platform
