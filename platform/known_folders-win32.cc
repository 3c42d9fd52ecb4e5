// The known folders of Windows, asked through the shell: Documents can be anywhere, and only
// the shell knows where (the player's "Location" tab, OneDrive's or a domain's redirection).
#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/known_folders.h"
#include "platform/windows/wide_text.h"

namespace platform {

std::optional<std::string> documents_folder() {
  PWSTR path = nullptr;
  // Not verified: a redirected folder that is offline still names where the game writes.
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::string> folder;
  if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = windows::from_wide(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace platform
