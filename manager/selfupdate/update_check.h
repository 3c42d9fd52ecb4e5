// The release checks: at start-up a one-line notice, from the menu a full report that also
// hands back the download link when a release other than the running one is out. Both ask
// GitHub conditionally, through the release cache beside the settings file.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https.h"

namespace ferrowind {

class Ledger;

// The start-up notice: a heading naming a newer release, or an error line; nothing to show for
// the current release.
struct UpdateNotice {
  bool is_error = false;
  std::string text;
};

// Asks for the latest release (unless GitHub's request limit holds: then the kept document, or
// the limit's line) and returns the notice to show, printing nothing itself, so that it can run
// beside the menu. `cancel` abandons the request.
std::optional<UpdateNotice> startup_update_notice(const platform::TlsSettings& tls,
                                                  const std::filesystem::path& cache_file,
                                                  const std::atomic<bool>* cancel);

// Prints the notice as the start-up shows it.
void show_update_notice(Ledger& ledger, const UpdateNotice& notice);

// What the menu's check found out about the latest release.
struct LatestRelease {
  std::string shown_version;                // its tag without the leading "v"s
  std::optional<std::string> download_url;  // present exactly when it is not the running version
  std::vector<std::string> signature_urls;  // of its .minisig assets, when download_url is present
};

// What a build without an update key says in --version and when it offers an update.
inline constexpr std::string_view UNSIGNED_BUILD_NOTE = "unsigned build: updates are not verified";

// The latest release, after the report lines; absent after an error line. Always asks GitHub,
// also while its request limit holds.
std::optional<LatestRelease> check_for_updates(Ledger& ledger, const platform::TlsSettings& tls,
                                               const std::filesystem::path& cache_file);

}  // namespace ferrowind
