// Listing a folder for the tree walk on Windows, on FindFirstFileExW rather than
// std::filesystem, which cannot see links here: the listing's own attributes tell every entry's
// kind, and any reparse point (a junction, a symbolic link) that is a folder is listed among
// the subfolders but never walked into, so a junction that loops back ends nothing.
#include <windows.h>

#include <string>

#include "platform/tree_walk_listing.h"

namespace fs = std::filesystem;

namespace platform {

std::optional<ListedFolder> list_folder(const fs::path& path) {
  const std::wstring pattern = (path / L"*").native();
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ListedFolder listed;
  listed.listing.folder = path;
  DWORD error = ERROR_SUCCESS;
  while (error == ERROR_SUCCESS) {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        listed.listing.files.emplace_back(name);
      } else {
        listed.listing.subfolders.emplace_back(name);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          listed.to_enter.push_back(path / name);
        }
      }
    }
    if (!FindNextFileW(search, &entry)) error = GetLastError();
  }
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return std::nullopt;  // the listing broke off
  return listed;
}

}  // namespace platform
