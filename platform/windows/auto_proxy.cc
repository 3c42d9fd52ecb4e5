// WinHTTP's answer for one URL: a session without a proxy of its own asks WinHttpGetProxyForUrl,
// which runs detection and the script. Its answer may list several proxies; the first is used.
#include "platform/windows/auto_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/windows/wide_text.h"

namespace platform::windows {
namespace {

struct Session {
  HINTERNET handle;
  ~Session() {
    if (handle != nullptr) ::WinHttpCloseHandle(handle);
  }
};

std::string taken_text(LPWSTR text) {
  if (text == nullptr) return "";
  std::string utf8 = from_wide(text);
  ::GlobalFree(text);
  return utf8;
}

}  // namespace

std::optional<SystemProxy> automatic_proxy_for(std::string_view url, bool detect,
                                               const std::string& script_url) {
  Session session{::WinHttpOpen(L"Ferrowind", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.handle == nullptr) return std::nullopt;
  const std::wstring script = to_wide(script_url);
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script_url.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  const std::wstring wide_url = to_wide(url);
  WINHTTP_PROXY_INFO info = {};
  if (!::WinHttpGetProxyForUrl(session.handle, wide_url.c_str(), &options, &info)) {
    return std::nullopt;
  }
  std::string proxies = taken_text(info.lpszProxy);
  (void)taken_text(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxies.empty()) {
    return SystemProxy{"", ""};
  }
  // "host:port; host2:port" or with scheme prefixes: the first entry.
  proxies = proxies.substr(0, proxies.find_first_of("; "));
  return SystemProxy{proxy_for_scheme(proxies, "http"), ""};
}

}  // namespace platform::windows
