// HTTP(S) GET on libcurl: the one way the program talks to the network.
// Certificates are checked against the bundle we ship, never the system store; only http and
// https are spoken, on redirects too; the standard proxy variables are honoured.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

// The TLS settings every request uses: the root certificates to trust.
struct TlsSettings {
  std::filesystem::path ca_bundle;
};

// Called while a body arrives: bytes so far and the total size when the server gave one.
using ProgressCallback = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

struct HttpRequest {
  std::string url;
  // Empty: the client's own default User-Agent ("curl/<version>").
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};
  // The transfer is abandoned when no data has arrived for this long.
  std::chrono::seconds stall_timeout{60};
  ProgressCallback progress;
};

inline constexpr int MAX_REDIRECTS = 10;

// GETs the URL following up to MAX_REDIRECTS redirects and returns the final body.
// Fails with a readable reason for a bad or non-http(s) URL, a network or TLS error, or a final
// status outside 200-299 (the reason then names the status, e.g. "HTTP status 404").
Result<std::string> http_get(const TlsSettings& tls, const HttpRequest& request);

// The client's default User-Agent, "curl/<linked libcurl version>".
std::string default_user_agent();

}  // namespace platform
