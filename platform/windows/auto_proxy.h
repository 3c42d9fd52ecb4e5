// Automatic proxy configuration on Windows through WinHTTP: detection (WPAD) and configuration
// scripts (PAC). Kept apart from WinINet, whose header cannot share a file with WinHTTP's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"

namespace platform::windows {

// The proxy that automatic detection (when `detect`) or the script at `script_url` (when not
// empty) names for `url`: a SystemProxy whose proxy is empty when the URL goes direct. Absent
// when neither gives an answer (no script found, a script that fails).
std::optional<SystemProxy> automatic_proxy_for(std::string_view url, bool detect,
                                               const std::string& script_url);

}  // namespace platform::windows
