// Path text on Windows: the file system speaks UTF-16, the program UTF-8. std::filesystem::path
// holds the wide form, so converting here keeps the ANSI code page out of every path.
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/paths.h"
#include "platform/windows/wide_text.h"

namespace platform {

std::filesystem::path to_path(std::string_view utf8) {
  return std::filesystem::path(windows::to_wide(utf8));
}

std::string to_utf8(const std::filesystem::path& path) {
  return windows::from_wide(path.native());
}

std::filesystem::path executable_folder() {
  // GetModuleFileNameW truncates silently when the buffer is short; grow it until the whole
  // path fits (long paths reach 32767 characters).
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path temp_folder() {
  // TMP, else TEMP, else USERPROFILE, else the Windows folder; always with a final backslash.
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path(L"C:\\Windows\\Temp") : folder;
  }
  std::wstring folder(buffer, length);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return std::filesystem::path(folder);
}

}  // namespace platform
