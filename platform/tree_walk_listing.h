// Listing one folder for the tree walk: the only part of the walk that differs per platform,
// with one body in tree_walk-posix.cc and one in tree_walk-win32.cc. Used by tree_walk.cc.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/tree_walk.h"

namespace platform {

struct ListedFolder {
  FolderListing listing;
  // The subfolders to walk into, full paths in listing order: every subfolder but the links.
  std::vector<std::filesystem::path> to_enter;
};

// The entries of `folder` in listing order: files (links to files and broken links among them)
// and subfolders (links to folders among them, never in `to_enter`). nullopt when the folder
// cannot be listed or its listing breaks off.
std::optional<ListedFolder> list_folder(const std::filesystem::path& folder);

}  // namespace platform
