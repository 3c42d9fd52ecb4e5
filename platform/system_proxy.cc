// The text side of the Windows proxy settings, the same on every platform: which hosts the
// bypass list sends direct, and how the settings read as libcurl's options.
#include "platform/system_proxy.h"

#include <vector>

#include "platform/ascii_case.h"

namespace platform {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> entries(std::string_view list, char separator) {
  std::vector<std::string_view> found;
  while (!list.empty()) {
    const size_t end = list.find(separator);
    const std::string_view entry = trimmed(list.substr(0, end));
    if (!entry.empty()) found.push_back(entry);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return found;
}

// "*" matches any run of characters; letter case does not count.
bool matches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty() ||
      ascii_lower(std::string(1, pattern.front())) != ascii_lower(std::string(1, text.front()))) {
    return false;
  }
  return matches(pattern.substr(1), text.substr(1));
}

}  // namespace

bool bypasses_proxy(std::string_view bypass_list, std::string_view host) {
  for (const std::string_view entry : entries(bypass_list, ';')) {
    if (entry == "<local>") {
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) {
        return true;
      }
    } else if (matches(entry, host)) {
      return true;
    }
  }
  return false;
}

std::string curl_no_proxy(std::string_view bypass_list) {
  std::string list;
  for (std::string_view entry : entries(bypass_list, ';')) {
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    if (entry.find('*') != std::string_view::npos || entry == "<local>") continue;
    if (!list.empty()) list += ",";
    list += entry;
  }
  return list;
}

std::string proxy_for_scheme(std::string_view proxy_server, std::string_view scheme) {
  std::string_view chosen;
  for (const std::string_view entry : entries(proxy_server, ';')) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (chosen.empty()) chosen = entry;
    } else if (ascii_lower(std::string(trimmed(entry.substr(0, equals)))) == scheme) {
      chosen = trimmed(entry.substr(equals + 1));
      break;
    }
  }
  if (chosen.empty()) return "";
  if (chosen.find("://") != std::string_view::npos) return std::string(chosen);
  return "http://" + std::string(chosen);
}

}  // namespace platform
