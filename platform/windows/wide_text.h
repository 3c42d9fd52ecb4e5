// UTF-8 text <-> the UTF-16 text of the Windows API, and the system's wording for an error code.
// Used by the Windows bodies of platform/ only.
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

// UTF-8 -> UTF-16; invalid byte sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 -> UTF-8; unpaired surrogates become U+FFFD.
std::string from_wide(std::wstring_view wide);

// The system's message for a Win32 error code (GetLastError()), without its line break.
std::string error_text(unsigned long code);

}  // namespace platform::windows
