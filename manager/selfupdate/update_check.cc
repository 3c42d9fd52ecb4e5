// The release checks: ask the release endpoint for the latest tag and compare it with the
// running version. At start-up only a notice is printed; from the menu the full report, which
// also hands back the download link when the release differs from ours.
#include "manager/selfupdate/update_check.h"

#include <algorithm>

#include "manager/selfupdate/release_document.h"
#include "manager/shell/ledger.h"
#include "manager/shell/program.h"
#include "platform/https.h"

namespace ferrowind {
namespace {

// The latest release's tag, absent when the document has none. The request carries the HTTP
// client's own User-Agent.
platform::Result<std::optional<std::string>> fetch_release_tag(const Shell& shell) {
  platform::HttpRequest request;
  request.url = std::string(GITHUB_RELEASES_API);
  auto body = platform::http_get(shell.ssl_context, request);
  if (!body) return platform::Failure{body.reason()};
  return read_release_tag(*body);
}

// A release is ours exactly when its tag is our version, letter for letter.
bool is_current(const std::string& tag) {
  return tag == FERROWIND_VERSION;
}

}  // namespace

void startup_update_warn(Shell& shell) {
  auto tag = fetch_release_tag(shell);
  if (!tag) {
    shell.ledger.error(tag.reason());
    return;
  }
  if (!*tag) {
    shell.ledger.error("Unable to get latest update information.");
    return;
  }
  if (is_current(**tag)) return;
  shell.ledger.heading("New Ferrowind Version Available: " + **tag);
}

std::pair<std::optional<std::string>, std::optional<std::string>> check_for_updates(Shell& shell) {
  shell.ledger.info("Checking for updates...");
  auto tag = fetch_release_tag(shell);
  if (!tag) {
    shell.ledger.error("Update check failed: " + tag.reason());
    return {std::nullopt, std::nullopt};
  }
  if (!*tag) {
    shell.ledger.error("Could not determine latest release version from GitHub.");
    return {std::nullopt, std::nullopt};
  }
  const std::string& published = **tag;
  std::string shown =
      published.substr(std::min(published.find_first_not_of('v'), published.size()));
  if (is_current(published)) {
    shell.ledger.info("Already at latest version (" + std::string(FERROWIND_VERSION) + ")");
    return {shown, std::nullopt};
  }
  shell.ledger.info("New version available: " + shown);
  shell.ledger.info("SpaceDock URL: " + std::string(SPACEDOCK_DOWNLOAD));
  return {shown, std::string(SPACEDOCK_DOWNLOAD)};
}

}  // namespace ferrowind
