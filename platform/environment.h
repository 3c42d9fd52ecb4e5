// Environment variables, read as UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The variable's value; nullopt when it is not set (an empty value is returned as empty text).
std::optional<std::string> get_env(std::string_view name);

}  // namespace platform
