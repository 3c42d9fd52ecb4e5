// The release checks: ask the release endpoint for the latest tag and compare it with the
// running version. At start-up only a notice is printed; from the menu the full report, which
// also hands back the download link when the release differs from ours.
#include "manager/selfupdate/update_check.h"

#include <algorithm>

#include "manager/build_settings.h"
#include "manager/console/ledger.h"
#include "manager/selfupdate/release_document.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// The latest release's document. The request carries the HTTP client's own User-Agent.
platform::Result<ReleaseDocument> fetch_release(const platform::TlsSettings& tls) {
  platform::HttpRequest request;
  request.url = std::string(GITHUB_RELEASES_API);
  request.max_body_bytes = platform::MAX_RELEASE_DOCUMENT_BYTES;
  auto body = platform::http_get(tls, request);
  if (!body) return platform::Failure{body.reason()};
  return read_release_document(*body);
}

// A release is ours exactly when its tag is our version, letter for letter.
bool is_current(const std::string& tag) {
  return tag == FERROWIND_VERSION;
}

}  // namespace

void show_update_notice(Ledger& ledger, const platform::TlsSettings& tls) {
  auto release = fetch_release(tls);
  if (!release) {
    ledger.error(platform::printable(release.reason()));
    return;
  }
  const auto& tag = release->tag;
  if (!tag) {
    ledger.error("Unable to get latest update information.");
    return;
  }
  if (is_current(*tag)) return;
  ledger.heading("New Ferrowind Version Available: " + platform::printable(*tag));
}

std::optional<LatestRelease> check_for_updates(Ledger& ledger, const platform::TlsSettings& tls) {
  ledger.info("Checking for updates...");
  auto document = fetch_release(tls);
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
