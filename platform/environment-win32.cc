// Environment variables on Windows, read through the wide API so that values outside the ANSI
// code page arrive intact.
#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/windows/wide_text.h"

namespace platform {

std::optional<std::string> get_env(std::string_view name) {
  const std::wstring wide_name = windows::to_wide(name);
  std::wstring value(64, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "not set" and "set to the empty text".
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return windows::from_wide(value);
    }
    value.resize(length);  // the size needed, terminating NUL included
  }
}

}  // namespace platform
