// The tree walk's order, the same on every platform: a stack of folders still to visit, onto
// which each listed folder's subfolders go so that its first-listed one comes next. Listing a
// folder, and telling a link from a folder, is the platform's (tree_walk-posix.cc and
// tree_walk-win32.cc).
#include "platform/tree_walk.h"

#include <utility>

#include "platform/tree_walk_listing.h"

namespace fs = std::filesystem;

namespace platform {

TreeWalk::TreeWalk(fs::path root) {
  pending_.push_back(std::move(root));
}

std::optional<FolderListing> TreeWalk::next() {
  while (!pending_.empty()) {
    const fs::path folder = std::move(pending_.back());
    pending_.pop_back();
    auto listed = list_folder(folder);
    if (!listed) continue;  // cannot be listed: skipped
    for (auto subfolder = listed->to_enter.rbegin(); subfolder != listed->to_enter.rend();
         ++subfolder) {
      pending_.push_back(std::move(*subfolder));
    }
    return std::move(listed->listing);
  }
  return std::nullopt;
}

}  // namespace platform
