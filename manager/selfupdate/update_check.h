// The release checks: at start-up a one-line notice, from the menu a full report that also
// hands back the download link when a release other than the running one is out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https.h"

namespace ferrowind {

class Ledger;

// Prints at most one notice: a heading naming a newer release, or an error line.
void show_update_notice(Ledger& ledger, const platform::TlsSettings& tls);

// What the menu's check found out about the latest release.
struct LatestRelease {
  std::string shown_version;                // its tag without the leading "v"s
  std::optional<std::string> download_url;  // present exactly when it is not the running version
  std::vector<std::string> signature_urls;  // of its .minisig assets, when download_url is present
};

// What a build without an update key says in --version and when it offers an update.
inline constexpr std::string_view UNSIGNED_BUILD_NOTE = "unsigned build: updates are not verified";

// The latest release, after the report lines; absent after an error line.
std::optional<LatestRelease> check_for_updates(Ledger& ledger, const platform::TlsSettings& tls);

}  // namespace ferrowind
