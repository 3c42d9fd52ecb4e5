// The target tree on Windows: each folder on the way is looked at before it is used, and one
// that is a reparse point (a symbolic link or a junction) is refused; a link standing where a
// file goes is removed, never written through. std::filesystem is not asked about links: MinGW's
// cannot see them.
#include "platform/zip_target_tree.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "platform/zip_member_names.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string windows_message(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

}  // namespace

struct TargetFile::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  fs::path path;

  ~State() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TargetFile::TargetFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
TargetFile::TargetFile(TargetFile&& other) noexcept = default;
TargetFile& TargetFile::operator=(TargetFile&& other) noexcept = default;
TargetFile::~TargetFile() = default;

Status TargetFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(state_->handle, data, wanted, &written, nullptr)) {
      return Failure{windows_message(GetLastError())};
    }
    data += written;
    size -= written;
  }
  return success();
}

Status TargetFile::finish() {
  if (!CloseHandle(std::exchange(state_->handle, INVALID_HANDLE_VALUE))) {
    const DWORD code = GetLastError();
    DeleteFileW(state_->path.c_str());
    return Failure{windows_message(code)};
  }
  return success();
}

void TargetFile::discard() {
  if (state_->handle != INVALID_HANDLE_VALUE) {
    CloseHandle(std::exchange(state_->handle, INVALID_HANDLE_VALUE));
  }
  DeleteFileW(state_->path.c_str());
}

struct TargetTree::State {
  fs::path root;

  // The folder made of the first `count` parts, creating what is missing. Refuses a link or a
  // file on the way.
  Result<fs::path> folder(const std::vector<std::string>& parts, std::size_t count,
                          std::string_view member) {
    fs::path current = root;
    for (std::size_t i = 0; i < count; ++i) {
      current /= to_path(parts[i]);
      DWORD attributes = GetFileAttributesW(current.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryW(current.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
          return Failure{std::string(member) + ": cannot create the folder " +
                         joined(parts, i + 1) + ": " + windows_message(GetLastError())};
        }
        attributes = GetFileAttributesW(current.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
          return Failure{std::string(member) + ": cannot open the folder " + joined(parts, i + 1) +
                         ": " + windows_message(GetLastError())};
        }
      }
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return Failure{std::string(member) + ": " + joined(parts, i + 1) +
                       " is a symbolic link; the archive may not write through it"};
      }
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Failure{std::string(member) + ": " + joined(parts, i + 1) +
                       " is a file where the archive needs a folder"};
      }
    }
    return current;
  }
};

Result<TargetTree> TargetTree::open(const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return Failure{to_utf8(target) + ": " + error.message()};
  if (!fs::is_directory(target, error)) {
    return Failure{to_utf8(target) + ": " + windows_message(ERROR_DIRECTORY)};
  }
  auto state = std::make_unique<State>();
  state->root = target;
  return TargetTree(std::move(state));
}

TargetTree::TargetTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
TargetTree::TargetTree(TargetTree&& other) noexcept = default;
TargetTree& TargetTree::operator=(TargetTree&& other) noexcept = default;
TargetTree::~TargetTree() = default;

Status TargetTree::create_folder(const std::vector<std::string>& parts, std::string_view member) {
  auto folder = state_->folder(parts, parts.size(), member);
  if (!folder) return Failure{folder.reason()};
  return success();
}

Result<TargetFile> TargetTree::create_file(const std::vector<std::string>& parts,
                                           std::string_view member, bool /*executable*/) {
  auto folder = state_->folder(parts, parts.size() - 1, member);
  if (!folder) return Failure{folder.reason()};
  fs::path file = *folder / to_path(parts.back());
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
      return Failure{std::string(member) + ": a folder stands where the archive has a file"};
    }
    // Replaced, never written through: a link (to a file or a folder) goes, not its target.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(file.c_str())
                                                                 : DeleteFileW(file.c_str());
    if (!removed) {
      return Failure{std::string(member) +
                     ": cannot replace the existing file: " + windows_message(GetLastError())};
    }
  }
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    return Failure{std::string(member) + ": " + windows_message(GetLastError())};
  }
  auto state = std::make_unique<TargetFile::State>();
  state->handle = out;
  state->path = std::move(file);
  return TargetFile(std::move(state));
}

}  // namespace platform
