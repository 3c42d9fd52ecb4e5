// A top-down, depth-first walk of a folder tree in the file system's listing order: a folder,
// then the whole tree of its first-listed subfolder, then that of the next. Each folder is
// listed once; links to folders (on Windows any reparse point that is a folder, junctions
// included) are reported among the subfolders but never entered; folders that cannot be listed
// are skipped without a word. The walk is driven step by step, so a
// search can stop at its first match and another can later resume where it stopped.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

struct FolderListing {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;       // names, listing order
  std::vector<std::filesystem::path> subfolders;  // names, listing order (links included)
};

class TreeWalk {
 public:
  explicit TreeWalk(std::filesystem::path root);

  // The next folder of the walk with its entries; nullopt when the walk is over.
  std::optional<FolderListing> next();

 private:
  // Folders still to visit, the next one last.
  std::vector<std::filesystem::path> pending_;
};

}  // namespace platform
