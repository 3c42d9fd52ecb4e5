// HTTP(S) GET on libcurl: the one way the program talks to the network.
// Certificates are checked against the bundle we ship, never the system store; only http and
// https are spoken, on redirects too, and a request that starts on https stays on https; the
// standard proxy variables are honoured. Every body has a size limit, and may be checked against
// an expected size and SHA-256 while it arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// The TLS settings every request uses: the root certificates to trust.
struct TlsSettings {
  std::filesystem::path ca_bundle;
};

// Called while a body arrives: bytes so far and the total size when the server gave one.
using ProgressCallback =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

inline constexpr std::uint64_t MIB = 1024 * 1024;
inline constexpr std::uint64_t GIB = 1024 * MIB;
// The largest bodies the program accepts, by kind.
inline constexpr std::uint64_t MAX_RELEASE_DOCUMENT_BYTES = 1 * MIB;
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 4 * GIB;

struct HttpRequest {
  std::string url;
  // Empty: the client's own default User-Agent ("curl/<version>").
  std::string user_agent;
  // Headers of the request's own ("If-None-Match"), sent with every request of its redirects.
  std::vector<std::pair<std::string, std::string>> headers;
  // Connecting (name lookup, proxy, TLS handshake included) may take this long.
  std::chrono::seconds connect_timeout{15};
  // Once connected, the transfer is abandoned when less than `stall_bytes` arrive in this long:
  // a body that trickles in a byte at a time is as stuck as one that stopped.
  std::chrono::seconds stall_timeout{30};
  std::uint64_t stall_bytes = 1024;
  // When set, the transfer is abandoned soon after this becomes true (from another thread);
  // it then fails with "cancelled".
  const std::atomic<bool>* cancel = nullptr;
  ProgressCallback progress;
  // The largest body accepted. A larger announced Content-Length is refused before any of the
  // body is read; a body without one is cut off as it grows past the limit.
  std::uint64_t max_body_bytes = MAX_ARCHIVE_BYTES;
  // When set, the body must be exactly this many bytes: a different announced length, or a
  // body that grows past it, ends the transfer at once.
  std::optional<std::uint64_t> expected_size;
  // When set (64 hex digits, either case), the body's SHA-256 must be this one.
  std::optional<std::string> expected_sha256;
};

inline constexpr int MAX_REDIRECTS = 10;

// GETs the URL following up to MAX_REDIRECTS redirects and returns the final body.
// Fails with a readable reason for a bad or non-http(s) URL, a connection that took longer than
// its time-out ("no connection within 15 s"), a stalled transfer ("the transfer stalled: less
// than 1 KiB arrived in 30 s"), a redirect that leaves http(s) or
// goes from https to http ("refused redirect from https://a/x to http://b/y"), a network or TLS
// error, a final status outside 200-299 (the reason then names the status, e.g. "HTTP status
// 404"), a body over the limit ("the answer is larger than the 1 MiB allowed"), or a body that
// is not the expected one ("size mismatch: expected 10 bytes, got 12 bytes", "SHA-256 mismatch:
// expected <hex>, got <hex>").
Result<std::string> http_get(const TlsSettings& tls, const HttpRequest& request);

// A final answer of any status: its status, reason phrase, headers (names lower-cased, in the
// order sent) and, for a status of 200-299 only, its body.
struct HttpAnswer {
  long status = 0;
  std::string reason_phrase;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header of that name (lower case); absent when there is none.
  std::optional<std::string> header(std::string_view name) const;
};

// GETs the URL like http_get, but an answer of any status is returned rather than refused, so
// that the caller can read "304 Not Modified" or a limit's headers. Fails like http_get for
// everything else.
Result<HttpAnswer> http_request(const TlsSettings& tls, const HttpRequest& request);

// What a download wrote: its size and its SHA-256 as 64 lower-case hex digits.
struct DownloadedFile {
  std::uint64_t size = 0;
  std::string sha256;
};

// GETs the URL like http_get but writes the body into a new file at `file`, which the caller
// places on the volume where it is needed; memory use does not grow with the body. The file is
// created exclusively: an existing file, folder or link at that path fails the download before
// any request and is left alone (a link is never followed). On any failure the partly written
// file is removed. The folder must exist. An interrupt (Ctrl+C, the console window closed) during
// the download removes the partly written file and then ends the run (platform/interrupt.h).
Result<DownloadedFile> http_download(const TlsSettings& tls, const HttpRequest& request,
                                     const std::filesystem::path& file);

// Why a link is not fetched: text without a scheme, or a scheme other than http and https
// ("ftp links are not fetched; only http and https links are"). Nothing for an http(s) link.
std::optional<std::string> refused_link_reason(std::string_view url);

// The client's default User-Agent, "curl/<linked libcurl version>".
std::string default_user_agent();

}  // namespace platform
