// The proxy that the system's own settings name, for the HTTPS client when no proxy variable is
// set: on Windows the user's Internet settings (a manual proxy with its bypass list, or
// automatic detection and a configuration script through WinHTTP); elsewhere none, since
// there the variables are the system's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct SystemProxy {
  std::string proxy;     // "http://host:port"; empty: this URL goes direct
  std::string no_proxy;  // the hosts that go direct, in libcurl's form ("localhost,.example.org")
};

// The system's proxy for `url`; absent when the system names none.
std::optional<SystemProxy> system_proxy_for(std::string_view url);

// The bypass list of the Windows settings (";"-separated, "<local>" for names without a dot,
// "*" wildcards) asked about `host`: true when it goes direct. Plain text, so tested everywhere.
bool bypasses_proxy(std::string_view bypass_list, std::string_view host);

// The bypass list as libcurl's no-proxy list: exact names and "*.domain" patterns as domains;
// "<local>" and other patterns have no such form and are left out.
std::string curl_no_proxy(std::string_view bypass_list);

// The proxy for a URL of `scheme` ("http" or "https") from the Windows ProxyServer text: one
// "host:port" for all, or "http=host:port;https=host:port"; as "http://host:port". Empty when
// none is given for the scheme.
std::string proxy_for_scheme(std::string_view proxy_server, std::string_view scheme);

}  // namespace platform
