// Free space from GetDiskFreeSpaceExW: the bytes available to this user, quotas counted.
#include <windows.h>

#include "platform/disk_space.h"
#include "platform/windows/wide_text.h"

namespace platform {

Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
  std::wstring name = folder.native();
  // The call wants a folder; a trailing separator is what it documents.
  if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) {
    return Failure{windows::error_text(GetLastError())};
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace platform
