// HTTP(S) GET on libcurl, the one file that uses it. Every request trusts only the bundle it is
// given, speaks only http and https (redirects included, at most MAX_REDIRECTS of them, never
// from https down to http), leaves the proxy variables to libcurl, holds the body to its size
// limit and expectations while it arrives, into memory or a new file, and turns every failure
// into a readable reason.
#include "platform/https.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/environment.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/system_proxy.h"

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
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A size as people read limits: whole GiB, MiB or KiB when it is one, else in bytes.
std::string size_text(std::uint64_t bytes) {
  const struct {
    std::uint64_t size;
    const char* name;
  } units[] = {{GIB, "GiB"}, {MIB, "MiB"}, {1024, "KiB"}};
  for (const auto& unit : units) {
    if (bytes >= unit.size && bytes % unit.size == 0) {
      return std::to_string(bytes / unit.size) + " " + unit.name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

// A URL's scheme, lower-cased; empty when curl cannot tell one.
std::string scheme_of(CURLU* url) {
  char* text = nullptr;
  if (curl_url_get(url, CURLUPART_SCHEME, &text, 0) != CURLUE_OK) return "";
  std::string scheme = lower(text);
  curl_free(text);
  return scheme;
}

// Parses the URL after refused_link_reason has let it through.
Result<Url> parse_url(const std::string& url) {
  if (auto refused = refused_link_reason(url)) return Failure{*refused};
  Url parsed(curl_url());
  if (!parsed) return Failure{"out of memory"};
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) return Failure{"invalid URL " + url + ": " + curl_url_strerror(code)};
  return parsed;
}

// `location` (absolute or relative) as seen from `from`; empty when it makes no URL.
std::string resolve_location(const std::string& from, const std::string& location) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return "";
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return "";
  std::string resolved = text;
  curl_free(text);
  return resolved;
}

// Whether a proxy variable is set, which then decides the proxy (libcurl reads it itself).
bool proxy_variable_set() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
    const auto value = get_env(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

std::string system_reason(int error) {
  return std::generic_category().message(error);
}

// The new file a download's body goes to. It is created exclusively, so neither an existing
// file nor a link at its path is ever written through.
class BodyFile {
 public:
  explicit BodyFile(std::filesystem::path path) : path_(std::move(path)) {}
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  ~BodyFile() { (void)close(); }

  Status create() {
#ifdef _WIN32
    // _O_EXCL makes this CREATE_NEW, which fails on any existing name, a link included.
    descriptor_ = ::_wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
#else
    // With O_EXCL the open fails on an existing name, even a link to nowhere.
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    if (descriptor_ < 0) return failure("cannot create");
    created_ = true;
    return success();
  }

  Status write(const char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
      const int put =
          ::_write(descriptor_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
#else
      const ssize_t put = ::write(descriptor_, data, size);
      if (put < 0 && errno == EINTR) continue;
#endif
      if (put < 0) return failure("cannot write");
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return success();
  }

  Status close() {
    if (descriptor_ < 0) return success();
#ifdef _WIN32
    const int closed = ::_close(descriptor_);
#else
    const int closed = ::close(descriptor_);
#endif
    descriptor_ = -1;
    if (closed != 0) return failure("cannot write");
    return success();
  }

  // Removes the file when this object created it.
  void remove() {
    (void)close();
    if (!created_) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    created_ = false;
  }

 private:
  Failure failure(const char* what) const {
    const std::string reason = system_reason(errno);
    return Failure{std::string(what) + " " + to_utf8(path_) + ": " + reason};
  }

  std::filesystem::path path_;
  int descriptor_ = -1;
  bool created_ = false;
};

using Clock = std::chrono::steady_clock;

// What the callbacks collect during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
  // Where the body goes: into `body`, or into `file` when there is one.
  std::string body;
  BodyFile* file = nullptr;
  std::optional<Sha256> hash;
  // Whether an answer of any status is wanted: an error page's body is then dropped, not refused.
  bool any_status = false;
  // Whether an interrupt ends the transfer (only a download's, whose file it must remove).
  bool watch_interrupt = false;
  std::uint64_t received = 0;
  bool body_started = false;
  // Whether the body has once been given the room its Content-Length announced.
  bool grown_to_length = false;
  // Why a callback ended the transfer, when one did.
  std::optional<std::string> refusal;
  // The latest response as its headers arrive (redirects included): its URL, status, reason
  // phrase ("Not Found"; HTTP/2 has none), announced length and redirect target.
  std::string response_url;
  long status = 0;
  std::string reason_phrase;
  std::optional<std::uint64_t> announced;
  std::string location;
  std::vector<std::pair<std::string, std::string>> headers;
  const ProgressCallback* progress = nullptr;
  curl_off_t last_received = -1;
  curl_off_t last_total = -1;
  // The stall watch: when the body last grew by the request's stall_bytes (and to what size),
  // and whether we gave up waiting for more.
  Clock::time_point checkpoint_time = Clock::now();
  curl_off_t checkpoint_bytes = 0;
  bool stalled = false;
  bool cancelled = false;
  bool interrupted = false;
};

std::string status_reason(const Transfer& transfer, long status) {
  std::string reason = "HTTP status " + std::to_string(status);
  if (!transfer.reason_phrase.empty()) reason += " " + transfer.reason_phrase;
  return reason;
}

curl_off_t announced_length(CURL* handle) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

// Keeps the in-memory body from growing by doubling: a large body would otherwise copy itself
// each time and at worst hold almost twice its size.
void make_room(Transfer& transfer, std::size_t bytes) {
  std::string& body = transfer.body;
  try {
    if (body.empty() && body.capacity() < bytes) {
      const curl_off_t length = announced_length(transfer.handle);
      if (length > 0) body.reserve(static_cast<size_t>(std::min(length, MAX_RESERVE)));
    } else if (!transfer.grown_to_length && body.size() + bytes > body.capacity()) {
      // Outgrown the first reservation: make room for all that was announced in one step.
      transfer.grown_to_length = true;
      const curl_off_t length = announced_length(transfer.handle);
      if (length > 0 && static_cast<std::uint64_t>(length) > body.size() + bytes) {
        body.reserve(static_cast<size_t>(length));
      }
    }
  } catch (...) {
    // No room for the announced size at once: let the body grow piece by piece instead.
  }
}

// Returning anything but `bytes` makes libcurl end the transfer with a write error; the reason
// is then in transfer.refusal.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const HttpRequest& request = *transfer.request;
  const size_t bytes = size * count;
  if (!transfer.body_started) {
    transfer.body_started = true;
    // Only the final response's body comes here; an error page is not kept.
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if ((status < 200 || status > 299) && !transfer.any_status) {
      transfer.refusal = status_reason(transfer, status);
      return 0;
    }
  }
  if (transfer.status < 200 || transfer.status > 299) return bytes;  // an error page: dropped
  const std::uint64_t total = transfer.received + bytes;
  if (total > request.max_body_bytes) {
    transfer.refusal =
        "the answer is larger than the " + size_text(request.max_body_bytes) + " allowed";
    return 0;
  }
  if (request.expected_size && total > *request.expected_size) {
    transfer.refusal = "size mismatch: expected " + std::to_string(*request.expected_size) +
                       " bytes, got at least " + std::to_string(total) + " bytes";
    return 0;
  }
  if (transfer.hash) transfer.hash->add(std::string_view(data, bytes));
  if (transfer.file != nullptr) {
    if (auto written = transfer.file->write(data, bytes); !written) {
      transfer.refusal = written.reason();
      return 0;
    }
  } else {
    make_room(transfer, bytes);
    try {
      transfer.body.append(data, bytes);
    } catch (...) {
      transfer.refusal = "out of memory for a body of " + std::to_string(total) + " bytes";
      return 0;
    }
  }
  transfer.received = total;
  return bytes;
}

// The headers of a successful answer are all in: its announced length is held to the limit and
// the expected size before any of its body is read.
std::optional<std::string> check_announced(const Transfer& transfer) {
  const HttpRequest& request = *transfer.request;
  if (transfer.status < 200 || transfer.status > 299 || !transfer.announced) return std::nullopt;
  const std::uint64_t length = *transfer.announced;
  if (length > request.max_body_bytes) {
    return "the server announced " + size_text(length) + ", more than the " +
           size_text(request.max_body_bytes) + " allowed";
  }
  if (request.expected_size && length != *request.expected_size) {
    return "size mismatch: expected " + std::to_string(*request.expected_size) +
           " bytes, the server announced " + std::to_string(length) + " bytes";
  }
  return std::nullopt;
}

bool has_name(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return lower(std::string(line.substr(0, name.size()))) == name;
}

std::string_view header_value(std::string_view line) {
  std::string_view value = line.substr(line.find(':') + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return value;
}

// Each response (redirects included) starts with its status line; the last one seen belongs to
// the final response.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    transfer.reason_phrase.clear();
    transfer.announced.reset();
    transfer.location.clear();
    transfer.headers.clear();
    transfer.status = 0;
    char* url = nullptr;
    curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &url);
    transfer.response_url = url != nullptr ? url : "";
    // "HTTP/1.1 404 Not Found\r\n": the status follows the first space, the phrase the second.
    const size_t first_space = line.find(' ');
    if (first_space != std::string_view::npos) {
      transfer.status =
          std::strtol(std::string(line.substr(first_space + 1, 3)).c_str(), nullptr, 10);
    }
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
    return bytes;
  }
  if (const size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    transfer.headers.emplace_back(lower(std::string(line.substr(0, colon))),
                                  std::string(header_value(line)));
  }
  if (has_name(line, "content-length")) {
    const std::string value(header_value(line));
    char* end = nullptr;
    errno = 0;
    const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
    if (!value.empty() && *end == '\0' && errno == 0 && value.front() != '-') {
      transfer.announced = length;
    }
  } else if (has_name(line, "location")) {
    transfer.location = header_value(line);
  } else if (line == "\r\n" || line == "\n") {
    if (auto refused = check_announced(transfer)) {
      transfer.refusal = std::move(refused);
      return 0;
    }
  }
  return bytes;
}

// libcurl calls this at least once a second during a transfer, also while nothing arrives: it
// keeps the stall watch and reports progress when there is any.
int on_progress(void* user, curl_off_t download_total, curl_off_t download_now, curl_off_t,
                curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const HttpRequest& request = *transfer.request;
  if (request.cancel != nullptr && request.cancel->load()) {
    transfer.cancelled = true;
    return 1;  // abandons the transfer
  }
  if (transfer.watch_interrupt && interrupt_requested()) {
    transfer.interrupted = true;
    return 1;
  }
  const Clock::time_point now = Clock::now();
  if (download_now - transfer.checkpoint_bytes >= static_cast<curl_off_t>(request.stall_bytes)) {
    transfer.checkpoint_bytes = download_now;
    transfer.checkpoint_time = now;
  }
  if (now - transfer.checkpoint_time >= request.stall_timeout) {
    transfer.stalled = true;
    return 1;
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

// Everything about the request that can be refused without the network.
Result<Url> check_request(const HttpRequest& request) {
  if (const CURLcode init = global_init_result(); init != CURLE_OK) {
    return Failure{std::string("cannot initialise libcurl: ") + curl_easy_strerror(init)};
  }
  if (request.expected_sha256 && !is_sha256_hex(*request.expected_sha256)) {
    return Failure{"the expected SHA-256 is not 64 hex digits: " + *request.expected_sha256};
  }
  return parse_url(request.url);
}

// Runs the whole transfer into `transfer` and checks what came against the request.
Status perform(const TlsSettings& tls, const HttpRequest& request, CURLU* url, Transfer& transfer) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure{"cannot create an HTTP session"};
  CURL* handle = easy.get();

  transfer.handle = handle;
  transfer.request = &request;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string ca_bundle = to_utf8(tls.ca_bundle);
  const std::string user_agent =
      request.user_agent.empty() ? default_user_agent() : request.user_agent;
  // A request that starts on https may only be sent on to https.
  const bool secure_only = scheme_of(url) == "https";

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_CURLU, url);
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (longer == nullptr) return Failure{"out of memory"};
    (void)headers.release();
    headers.reset(longer);
  }
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure_only ? "https" : "http,https");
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
  // Without a proxy variable, the system's settings name the proxy (on Windows the user's
  // Internet settings); the certificate checks stay as they are.
  std::optional<SystemProxy> system_proxy;
  if (!proxy_variable_set()) system_proxy = system_proxy_for(request.url);
  if (system_proxy) {
    curl_easy_setopt(handle, CURLOPT_PROXY, system_proxy->proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, system_proxy->no_proxy.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // The header callback sees the answers of the servers only, not the proxy's answer to CONNECT.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  // The progress callback also watches for a stalled transfer (the body has not grown by the
  // stall bytes in the stall time-out), a cancelled one and an interrupt.
  if (request.progress) transfer.progress = &request.progress;
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  transfer.checkpoint_time = Clock::now();
  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.interrupted) return Failure{"interrupted"};
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled) return Failure{"cancelled"};
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.stalled) {
    return Failure{"the transfer stalled: less than " + size_text(request.stall_bytes) +
                   " arrived in " + std::to_string(request.stall_timeout.count()) + " s"};
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // No overall time limit is set: only connecting can time out.
    return Failure{"no connection within " + std::to_string(request.connect_timeout.count()) +
                   " s"};
  }
  if (transfer.refusal) return Failure{*transfer.refusal};
  if (code != CURLE_OK && transfer.status >= 300 && transfer.status <= 399 &&
      !transfer.location.empty()) {
    // libcurl only says that the protocol is not allowed; name both ends of the redirect.
    const std::string target = resolve_location(transfer.response_url, transfer.location);
    Url parsed(curl_url());
    const bool parsed_target = parsed && curl_url_set(parsed.get(), CURLUPART_URL, target.c_str(),
                                                      CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    const std::string scheme = parsed_target ? scheme_of(parsed.get()) : "";
    if (!target.empty() && scheme != "https" && (secure_only || scheme != "http")) {
      return Failure{"refused redirect from " + transfer.response_url + " to " + target};
    }
  }
  if (code != CURLE_OK) {
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return Failure{reason};
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.status = status;
  if (transfer.any_status && (status < 200 || status > 299)) return success();
  if (status < 200 || status > 299) return Failure{status_reason(transfer, status)};
  if (request.expected_size && transfer.received != *request.expected_size) {
    return Failure{"size mismatch: expected " + std::to_string(*request.expected_size) +
                   " bytes, got " + std::to_string(transfer.received) + " bytes"};
  }
  return success();
}

// The transfer's SHA-256, checked against the expected one when the request gives it.
Result<std::string> checked_sha256(const HttpRequest& request, Transfer& transfer) {
  std::string actual = transfer.hash->finish_hex();
  if (request.expected_sha256) {
    const std::string expected = lower(*request.expected_sha256);
    if (actual != expected) {
      return Failure{"SHA-256 mismatch: expected " + expected + ", got " + actual};
    }
  }
  return actual;
}

}  // namespace

std::optional<std::string> refused_link_reason(std::string_view url) {
  const std::size_t colon = url.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0;
  for (std::size_t i = 0; has_scheme && i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    has_scheme = letter || (i > 0 && other);
  }
  if (!has_scheme) return "the link has no scheme; only http and https links are fetched";
  const std::string scheme = lower(std::string(url.substr(0, colon)));
  if (scheme == "http" || scheme == "https") return std::nullopt;
  return scheme + " links are not fetched; only http and https links are";
}

std::string default_user_agent() {
  return std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
}

Result<std::string> http_get(const TlsSettings& tls, const HttpRequest& request) {
  auto url = check_request(request);
  if (!url) return Failure{url.reason()};
  Transfer transfer;
  if (request.expected_sha256) transfer.hash.emplace();
  if (auto done = perform(tls, request, url->get(), transfer); !done) return Failure{done.reason()};
  if (request.expected_sha256) {
    if (auto hash = checked_sha256(request, transfer); !hash) return Failure{hash.reason()};
  }
  return std::move(transfer.body);
}

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

Result<HttpAnswer> http_request(const TlsSettings& tls, const HttpRequest& request) {
  auto url = check_request(request);
  if (!url) return Failure{url.reason()};
  Transfer transfer;
  transfer.any_status = true;
  if (request.expected_sha256) transfer.hash.emplace();
  if (auto done = perform(tls, request, url->get(), transfer); !done) return Failure{done.reason()};
  HttpAnswer answer;
  answer.status = transfer.status;
  answer.reason_phrase = std::move(transfer.reason_phrase);
  answer.headers = std::move(transfer.headers);
  if (answer.status >= 200 && answer.status <= 299) {
    if (request.expected_sha256) {
      if (auto hash = checked_sha256(request, transfer); !hash) return Failure{hash.reason()};
    }
    answer.body = std::move(transfer.body);
  }
  return answer;
}

Result<DownloadedFile> http_download(const TlsSettings& tls, const HttpRequest& request,
                                     const std::filesystem::path& file) {
  auto url = check_request(request);
  if (!url) return Failure{url.reason()};
  // From here until the file is complete or removed, an interrupt waits for us to tidy up.
  HeldInterrupts held;
  BodyFile body(file);
  if (auto created = body.create(); !created) return Failure{created.reason()};
  Transfer transfer;
  transfer.file = &body;
  transfer.watch_interrupt = true;
  transfer.hash.emplace();
  auto fail = [&body](const std::string& reason) -> Result<DownloadedFile> {
    body.remove();
    if (interrupt_requested()) end_interrupted_run();
    return Failure{reason};
  };
  if (auto done = perform(tls, request, url->get(), transfer); !done) return fail(done.reason());
  if (auto closed = body.close(); !closed) return fail(closed.reason());
  auto hash = checked_sha256(request, transfer);
  if (!hash) return fail(hash.reason());
  return DownloadedFile{transfer.received, std::move(*hash)};
}

}  // namespace platform
