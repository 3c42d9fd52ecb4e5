// The folder lock on Windows: a named mutex of the user's session, named after the folder (its
// path's SHA-256, letter case ignored, as Windows ignores it). A mutex whose owner ended without
// letting it go is handed to the next waiter as abandoned, which is as good as free here.
#include <windows.h>

#include <string>

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/unicode.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

std::wstring mutex_name(const std::filesystem::path& folder) {
  std::string text = to_utf8(folder.lexically_normal());
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return L"Local\\Ferrowind-folder-" + windows::to_wide(sha256_hex(to_lower(text)));
}

bool owned(DWORD waited) {
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

}  // namespace

Result<FolderLock> FolderLock::acquire(const std::filesystem::path& folder,
                                       const std::function<void()>& waiting) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name(folder).c_str());
  if (mutex == nullptr) {
    return Failure{to_utf8(folder) + ": " + windows::error_text(::GetLastError())};
  }
  DWORD waited = ::WaitForSingleObject(mutex, 0);
  if (waited == WAIT_TIMEOUT) {
    waiting();
    waited = ::WaitForSingleObject(mutex, INFINITE);
  }
  if (!owned(waited)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(mutex);
    return Failure{to_utf8(folder) + ": " + windows::error_text(error)};
  }
  return FolderLock(mutex);
}

void FolderLock::release() {
  if (handle_ == nullptr) return;
  ::ReleaseMutex(static_cast<HANDLE>(handle_));
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
