// ASCII letter case, for names that a system compares without regard to the case of the
// letters A-Z alone (executable names on Windows, URL schemes): every other byte, UTF-8 text
// beyond ASCII included, is compared exactly. Full Unicode case rules are in unicode.h.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with the letters A-Z lower-cased and every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal once their letters A-Z are lower-cased.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace platform
