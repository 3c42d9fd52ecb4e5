// Entries and tree removal on Windows, on the W API rather than std::filesystem: MinGW's
// std::filesystem cannot see links, so its remove_all walks into a junction and empties what it
// points to. Here any reparse point counts as a link: a folder link goes with RemoveDirectoryW,
// a file link with DeleteFileW, each removing the link alone.
#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/entries.h"
#include "platform/windows/wide_text.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

Failure system_failure(DWORD error) {
  return Failure{windows::error_text(error)};
}

bool is_missing_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// "link\" and "link\." are taken as the link itself.
fs::path entry_itself(fs::path path) {
  while ((!path.has_filename() || path.filename() == L".") && path.has_relative_path()) {
    path = path.parent_path();
  }
  return path;
}

EntryKind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::file;
}

// Clears the read-only mark of the entry itself: the handle is opened on the reparse point,
// never on what a link points to.
bool clear_read_only(const std::wstring& path, DWORD attributes) {
  HANDLE handle = CreateFileW(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  const BOOL cleared = SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(handle);
  return cleared != FALSE;
}

// Removes the entry itself (a file, an empty folder, or a link of either kind), clearing its
// read-only mark when that is what stands in the way.
Status remove_entry(const std::wstring& path, DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto remove = [&] { return folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()); };
  if (remove()) return success();
  DWORD error = GetLastError();
  if (is_missing_error(error)) return success();
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      clear_read_only(path, attributes)) {
    if (remove()) return success();
    error = GetLastError();
  }
  return system_failure(error);
}

Status remove_with_attributes(const std::wstring& path, DWORD attributes);

// Removes everything inside the real folder `path`, depth first; links inside are removed
// themselves.
Status remove_contents(const std::wstring& path) {
  const std::wstring pattern = path + L"\\*";
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? success() : system_failure(error);
  }
  // The names first, then the removals: a folder's listing is not changed while it is read.
  std::vector<std::pair<std::wstring, DWORD>> entries;
  DWORD error = ERROR_SUCCESS;
  while (error == ERROR_SUCCESS) {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") entries.emplace_back(name, entry.dwFileAttributes);
    if (!FindNextFileW(search, &entry)) error = GetLastError();
  }
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return system_failure(error);
  for (const auto& [name, attributes] : entries) {
    if (auto removed = remove_with_attributes(path + L"\\" + name, attributes); !removed) {
      return removed;
    }
  }
  return success();
}

Status remove_with_attributes(const std::wstring& path, DWORD attributes) {
  if (kind_of(attributes) == EntryKind::folder) {
    if (auto emptied = remove_contents(path); !emptied) return emptied;
  }
  return remove_entry(path, attributes);
}

}  // namespace

// No file system of Windows holds a name longer than this (in UTF-16 units).
constexpr std::size_t MAX_NAME_LENGTH = 255;

Result<EntryKind> examine_entry(const fs::path& path) {
  const fs::path itself = entry_itself(path);
  // Such a name can never be looked at; say so rather than leave it to the system, which may
  // answer "not found" (Wine does).
  for (const fs::path& name : itself.relative_path()) {
    if (name.native().size() > MAX_NAME_LENGTH) return system_failure(ERROR_FILENAME_EXCED_RANGE);
  }
  const DWORD attributes = GetFileAttributesW(itself.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return kind_of(attributes);
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return EntryKind::missing;
  // "Path not found" says as much about a folder on the way that is missing (or is a file) as
  // about a path the system cannot take (longer than it allows): only the first is "missing".
  if (error == ERROR_PATH_NOT_FOUND && itself.has_relative_path() &&
      itself.parent_path() != itself) {
    auto parent = examine_entry(itself.parent_path());
    if (!parent) return parent;
    if (*parent == EntryKind::missing || *parent == EntryKind::file) return EntryKind::missing;
  }
  return system_failure(error);
}

EntryKind entry_kind(const fs::path& path) {
  const auto kind = examine_entry(path);
  return kind ? *kind : EntryKind::unknown;
}

Status remove_tree(const fs::path& path) {
  const std::wstring itself = entry_itself(path).native();
  const DWORD attributes = GetFileAttributesW(itself.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return is_missing_error(error) ? success() : system_failure(error);
  }
  return remove_with_attributes(itself, attributes);
}

}  // namespace platform
