// The user's Internet settings through WinINet, which reads them as Windows' settings page and
// the browsers write them (also under Wine, where WinHTTP does not see a manual proxy). When
// automatic detection or a configuration script is switched on, WinHTTP is asked first
// (platform/windows/auto_proxy.cc); the manual proxy is the fallback.
#include <windows.h>
#include <wininet.h>

#include "platform/system_proxy.h"
#include "platform/windows/auto_proxy.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

// A string option's text, freed as WinINet asks.
std::string taken_text(LPWSTR text) {
  if (text == nullptr) return "";
  std::string utf8 = windows::from_wide(text);
  ::GlobalFree(text);
  return utf8;
}

struct InternetSettings {
  DWORD flags = PROXY_TYPE_DIRECT;
  std::string proxy_server;
  std::string bypass;
  std::string script_url;
};

std::optional<InternetSettings> internet_settings() {
  INTERNET_PER_CONN_OPTIONW options[4] = {};
  options[0].dwOption = INTERNET_PER_CONN_FLAGS;
  options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
  options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
  options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
  INTERNET_PER_CONN_OPTION_LISTW list = {};
  list.dwSize = sizeof list;
  list.pszConnection = nullptr;  // the LAN settings
  list.dwOptionCount = 4;
  list.pOptions = options;
  DWORD size = sizeof list;
  if (!::InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) {
    return std::nullopt;
  }
  InternetSettings settings;
  settings.flags = options[0].Value.dwValue;
  settings.proxy_server = taken_text(options[1].Value.pszValue);
  settings.bypass = taken_text(options[2].Value.pszValue);
  settings.script_url = taken_text(options[3].Value.pszValue);
  return settings;
}

// The URL's scheme and host, lower-cased scheme; empty when it has none.
void split_url(std::string_view url, std::string& scheme, std::string& host) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return;
  scheme = std::string(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with("[")) {
    host = std::string(rest.substr(1, rest.find(']') - 1));
  } else {
    host = std::string(rest.substr(0, rest.find(':')));
  }
}

}  // namespace

std::optional<SystemProxy> system_proxy_for(std::string_view url) {
  const auto settings = internet_settings();
  if (!settings) return std::nullopt;
  std::string scheme;
  std::string host;
  split_url(url, scheme, host);
  const bool automatic =
      (settings->flags & PROXY_TYPE_AUTO_DETECT) != 0 ||
      ((settings->flags & PROXY_TYPE_AUTO_PROXY_URL) != 0 && !settings->script_url.empty());
  if (automatic) {
    const std::string script =
        (settings->flags & PROXY_TYPE_AUTO_PROXY_URL) != 0 ? settings->script_url : "";
    const auto found =
        windows::automatic_proxy_for(url, (settings->flags & PROXY_TYPE_AUTO_DETECT) != 0, script);
    if (found) return SystemProxy{found->proxy, found->no_proxy};
  }
  if ((settings->flags & PROXY_TYPE_PROXY) == 0 || settings->proxy_server.empty()) {
    return std::nullopt;
  }
  if (bypasses_proxy(settings->bypass, host)) return SystemProxy{"", ""};
  return SystemProxy{proxy_for_scheme(settings->proxy_server, scheme),
                     curl_no_proxy(settings->bypass)};
}

}  // namespace platform
