// The release checks: ask the release endpoint for the latest tag and compare it with the
// running version. At start-up only a notice is made; from the menu the full report, which
// also hands back the download link when the release differs from ours. Every request says
// which document it already holds (If-None-Match), so an unchanged release costs GitHub no
// answer of substance; an answer that says the request limit is reached holds back the start-up
// check until the time it names.
#include "manager/selfupdate/update_check.h"

#include <algorithm>
#include <cstdlib>

#include "manager/build_settings.h"
#include "manager/console/ledger.h"
#include "manager/selfupdate/release_cache.h"
#include "manager/selfupdate/release_document.h"
#include "platform/local_time.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// When GitHub says the limit is reached but not until when: its limits run by the hour.
constexpr std::int64_t LIMIT_FALLBACK_SECONDS = 3600;

std::string limit_reason(std::int64_t next_check_at) {
  return "GitHub's request limit is reached; the next release check can go through at " +
         platform::local_time_text(next_check_at);
}

// A whole number of seconds in a header, or absent.
std::optional<std::int64_t> header_number(const platform::HttpAnswer& answer,
                                          std::string_view name) {
  const auto value = answer.header(name);
  if (!value || value->empty() || value->size() > 18) return std::nullopt;
  if (!std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::strtoll(value->c_str(), nullptr, 10);
}

// When an answer says the request limit is reached (403 or 429 with no requests remaining, or
// a Retry-After), the time the next request may go: Retry-After's seconds, else the limit's
// reset time, else an hour on.
std::optional<std::int64_t> limit_lifted_at(const platform::HttpAnswer& answer) {
  if (answer.status != 403 && answer.status != 429) return std::nullopt;
  const auto remaining = answer.header("x-ratelimit-remaining");
  const auto retry_after = answer.header("retry-after");
  if (!retry_after && remaining != "0") return std::nullopt;
  const std::int64_t now = platform::seconds_since_epoch();
  if (const auto wait = header_number(answer, "retry-after")) return now + *wait;
  if (const auto reset = header_number(answer, "x-ratelimit-reset"); reset && *reset > now) {
    return *reset;
  }
  return now + LIMIT_FALLBACK_SECONDS;
}

// The latest release's document, through the cache. The request carries the HTTP client's own
// User-Agent. A start-up check (`asked` false) sends nothing while the request limit holds.
platform::Result<ReleaseDocument> fetch_release(const platform::TlsSettings& tls,
                                                const std::filesystem::path& cache_file, bool asked,
                                                const std::atomic<bool>* cancel) {
  ReleaseCache cache = load_release_cache(cache_file);
  if (!asked && cache.next_check_at && *cache.next_check_at > platform::seconds_since_epoch()) {
    if (cache.document) return read_release_document(*cache.document);
    return platform::Failure{limit_reason(*cache.next_check_at)};
  }
  platform::HttpRequest request;
  request.url = std::string(GITHUB_RELEASES_API);
  request.max_body_bytes = platform::MAX_RELEASE_DOCUMENT_BYTES;
  request.cancel = cancel;
  if (cache.etag) request.headers.emplace_back("If-None-Match", *cache.etag);
  auto answer = platform::http_request(tls, request);
  if (!answer) return platform::Failure{answer.reason()};

  if (answer->status == 304 && cache.document) {
    if (cache.next_check_at) {
      cache.next_check_at.reset();
      save_release_cache(cache_file, cache);
    }
    return read_release_document(*cache.document);
  }
  if (const auto lifted = limit_lifted_at(*answer)) {
    cache.next_check_at = *lifted;
    save_release_cache(cache_file, cache);
    return platform::Failure{limit_reason(*lifted)};
  }
  if (answer->status < 200 || answer->status > 299) {
    std::string reason = "HTTP status " + std::to_string(answer->status);
    if (!answer->reason_phrase.empty()) reason += " " + answer->reason_phrase;
    return platform::Failure{reason};
  }
  auto document = read_release_document(answer->body);
  if (document) {
    save_release_cache(cache_file, ReleaseCache{.etag = answer->header("etag"),
                                                .document = std::move(answer->body),
                                                .next_check_at = std::nullopt});
  }
  return document;
}

// A release is ours exactly when its tag is our version, letter for letter.
bool is_current(const std::string& tag) {
  return tag == FERROWIND_VERSION;
}

}  // namespace

std::optional<UpdateNotice> startup_update_notice(const platform::TlsSettings& tls,
                                                  const std::filesystem::path& cache_file,
                                                  const std::atomic<bool>* cancel) {
  auto release = fetch_release(tls, cache_file, false, cancel);
  if (!release) return UpdateNotice{true, platform::printable(release.reason())};
  const auto& tag = release->tag;
  if (!tag) return UpdateNotice{true, "Unable to get latest update information."};
  if (is_current(*tag)) return std::nullopt;
  return UpdateNotice{false, "New Ferrowind Version Available: " + platform::printable(*tag)};
}

void show_update_notice(Ledger& ledger, const UpdateNotice& notice) {
  if (notice.is_error) {
    ledger.error(notice.text);
  } else {
    ledger.heading(notice.text);
  }
}

std::optional<LatestRelease> check_for_updates(Ledger& ledger, const platform::TlsSettings& tls,
                                               const std::filesystem::path& cache_file) {
  ledger.info("Checking for updates...");
  auto document = fetch_release(tls, cache_file, true, nullptr);
  if (!document) {
    ledger.error("Update check failed: " + platform::printable(document.reason()));
    return std::nullopt;
  }
  if (!document->tag) {
    ledger.error("Could not determine latest release version from GitHub.");
    return std::nullopt;
  }
  const std::string& published = *document->tag;
  LatestRelease release;
  release.shown_version =
      published.substr(std::min(published.find_first_not_of('v'), published.size()));
  if (is_current(published)) {
    ledger.info("Already at latest version (" + std::string(FERROWIND_VERSION) + ")");
    return release;
  }
  ledger.info("New version available: " + platform::printable(release.shown_version));
  ledger.info("SpaceDock URL: " + std::string(SPACEDOCK_DOWNLOAD));
  if (UPDATE_PUBLIC_KEY.empty()) ledger.warning(std::string(UNSIGNED_BUILD_NOTE));
  release.download_url = std::string(SPACEDOCK_DOWNLOAD);
  release.signature_urls = std::move(document->signature_urls);
  return release;
}

}  // namespace ferrowind
