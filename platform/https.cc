// HTTP(S) GET on libcurl, the one file that uses it. Every request trusts only the bundle it is
// given, speaks only http and https (redirects included, at most MAX_REDIRECTS of them), leaves
// the proxy variables to libcurl, and turns every failure into a readable reason.
#include "platform/https.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string_view>

#include "platform/paths.h"

namespace platform {
namespace {

// The most a Content-Length may make us reserve up front; larger bodies simply grow.
constexpr curl_off_t MAX_RESERVE = 64 * 1024 * 1024;

// libcurl's global set-up, done once for the whole process before the first request.
CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Parses the URL and insists on an http or https scheme; a URL without a scheme is refused
// rather than guessed.
Result<std::unique_ptr<CURLU, UrlDeleter>> parse_url(const std::string& url) {
  if (url.empty()) return Failure{"empty URL"};
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Failure{"out of memory"};
  // NON_SUPPORT_SCHEME lets any scheme through the parser, so that we can name it below.
  const CURLUcode code =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code == CURLUE_BAD_SCHEME) return Failure{"URL has no http or https scheme: " + url};
  if (code != CURLUE_OK) return Failure{"invalid URL " + url + ": " + curl_url_strerror(code)};
  char* scheme_text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0) != CURLUE_OK) {
    return Failure{"URL has no http or https scheme: " + url};
  }
  const std::string scheme = lower(scheme_text);
  curl_free(scheme_text);
  if (scheme != "http" && scheme != "https") {
    return Failure{"unsupported URL scheme \"" + scheme + "\" in " + url};
  }
  return parsed;
}

using Clock = std::chrono::steady_clock;

// What the callbacks collect during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  bool reserved = false;
  // Whether the body has once been given the room its Content-Length announced.
  bool grown_to_length = false;
  // The reason phrase of the latest status line ("Not Found"); HTTP/2 has none.
  std::string reason_phrase;
  const ProgressCallback* progress = nullptr;
  curl_off_t last_received = -1;
  curl_off_t last_total = -1;
  // The stall watch: when data last arrived, and whether we gave up waiting for more.
  Clock::duration stall_timeout{};
  Clock::time_point last_data = Clock::now();
  bool stalled = false;
};

curl_off_t announced_length(CURL* handle) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string& body = transfer.body;
  try {
    if (!transfer.reserved) {
      transfer.reserved = true;
      const curl_off_t length = announced_length(transfer.handle);
      if (length > 0) body.reserve(static_cast<size_t>(std::min(length, MAX_RESERVE)));
    } else if (!transfer.grown_to_length && body.size() + bytes > body.capacity()) {
      // A large body would otherwise grow by doubling, copying itself each time and at worst
      // holding almost twice its size; once it has outgrown the first reservation, make room
      // for all that was announced in one step.
      transfer.grown_to_length = true;
      const curl_off_t length = announced_length(transfer.handle);
      if (length > 0 && static_cast<std::uint64_t>(length) > body.size() + bytes) {
        body.reserve(static_cast<size_t>(length));
      }
    }
  } catch (...) {
    // No room for the announced size at once: let the body grow piece by piece instead.
  }
  try {
    transfer.body.append(data, bytes);
  } catch (...) {
    return 0;  // libcurl then ends the transfer with a write error
  }
  return bytes;
}

// Each response (redirects and proxy answers included) starts with its status line; the last
// one seen belongs to the final response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer.reason_phrase.clear();
    // "HTTP/1.1 404 Not Found\r\n": the phrase follows the second space.
    const size_t first_space = line.find(' ');
    const size_t second_space =
        first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
    if (second_space != std::string_view::npos) {
      std::string_view phrase = line.substr(second_space + 1);
      while (!phrase.empty() &&
             (phrase.back() == '\r' || phrase.back() == '\n' || phrase.back() == ' ')) {
        phrase.remove_suffix(1);
      }
      transfer.reason_phrase = std::string(phrase);
    }
  }
  return bytes;
}

// libcurl calls this at least once a second during a transfer, also while nothing arrives: it
// keeps the stall watch and reports progress when there is any.
int on_progress(void* user, curl_off_t download_total, curl_off_t download_now, curl_off_t,
                curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  if (download_now != transfer.last_received) transfer.last_data = now;
  if (now - transfer.last_data >= transfer.stall_timeout) {
    transfer.stalled = true;
    return 1;  // abandons the transfer
  }
  if (download_now == transfer.last_received && download_total == transfer.last_total) return 0;
  transfer.last_received = download_now;
  transfer.last_total = download_total;
  if (transfer.progress == nullptr) return 0;
  std::optional<std::uint64_t> total;
  if (download_total > 0) total = static_cast<std::uint64_t>(download_total);
  try {
    (*transfer.progress)(static_cast<std::uint64_t>(download_now), total);
  } catch (...) {
    // A display problem is no reason to abandon the download.
  }
  return 0;
}

}  // namespace

std::string default_user_agent() {
  return std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
}

Result<std::string> http_get(const TlsSettings& tls, const HttpRequest& request) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK) {
    return Failure{std::string("cannot initialise libcurl: ") + curl_easy_strerror(init)};
  }
  auto url = parse_url(request.url);
  if (!url) return Failure{url.reason()};

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure{"cannot create an HTTP session"};
  CURL* handle = easy.get();

  Transfer transfer;
  transfer.handle = handle;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string ca_bundle = to_utf8(tls.ca_bundle);
  const std::string user_agent =
      request.user_agent.empty() ? default_user_agent() : request.user_agent;

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_CURLU, url->get());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(MAX_REDIRECTS));
  // Only the shipped bundle is trusted: no certificate folder, no system store.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CAINFO, ca_bundle.c_str());
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, ca_bundle.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr);
#ifdef _WIN32
  // Schannel otherwise fails for any certificate whose revocation server cannot be reached.
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(handle, CURLOPT_PROXY_SSL_OPTIONS,
                   static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  // The progress callback also watches for a stalled transfer: once connected, the transfer is
  // abandoned when no data has come for the stall time-out.
  if (request.progress) transfer.progress = &request.progress;
  transfer.stall_timeout = request.stall_timeout;
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  transfer.last_data = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.stalled) {
    return Failure{"the transfer stalled: nothing received for " +
                   std::to_string(request.stall_timeout.count()) + " s"};
  }
  if (code != CURLE_OK) {
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return Failure{reason};
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    std::string reason = "HTTP status " + std::to_string(status);
    if (!transfer.reason_phrase.empty()) reason += " " + transfer.reason_phrase;
    return Failure{reason};
  }
  return std::move(transfer.body);
}

}  // namespace platform
