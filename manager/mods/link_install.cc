// Installing from a link: the download and the install are archive_install's; this file adds
// the check of the folder a mod list expects and the records of where the folders came from.
#include "manager/mods/link_install.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "manager/console/ledger.h"
#include "manager/mods/archive_install.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/install_records.h"
#include "platform/entries.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

constexpr std::string_view USER_AGENT = "Ferrowind-Updater";

// The folders at the top of an unpacked archive whose names records can hold.
platform::Result<std::vector<std::string>> top_folders(const fs::path& staging) {
  std::vector<std::string> folders;
  std::error_code error;
  fs::directory_iterator entries(staging, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = platform::to_utf8(entries->path().filename());
    if (platform::entry_kind(entries->path()) == platform::EntryKind::folder &&
        is_plain_name(name)) {
      folders.push_back(name);
    }
  }
  if (error) return platform::Failure{"cannot list what the archive holds: " + error.message()};
  return folders;
}

}  // namespace

std::optional<LinkInstall> install_link_archive(Ledger& ledger, const platform::TlsSettings& tls,
                                                const GamePaths& paths, const fs::path& mods_folder,
                                                const std::string& link,
                                                const ArchiveExpectation& expected,
                                                std::string_view required_folder) {
  ledger.info("Downloading mod from " + platform::printable(link) + "...");
  const auto fail = [&](const std::string& reason) -> std::optional<LinkInstall> {
    ledger.error("Failed to install mod from " + platform::printable(link) + ": " +
                 platform::printable(reason));
    return std::nullopt;
  };
  if (auto refused = platform::refused_link_reason(link)) return fail(*refused);

  platform::HttpRequest request;
  request.url = link;
  request.user_agent = std::string(USER_AGENT);
  request.max_body_bytes = platform::MAX_ARCHIVE_BYTES;
  request.expected_size = expected.size;
  request.expected_sha256 = expected.sha256;

  LinkInstall result;
  auto installed = download_and_install_archive(
      ledger, tls, std::move(request), mods_folder, [&](const fs::path& staging) {
        auto folders = top_folders(staging);
        if (!folders) return platform::Status(platform::Failure{folders.reason()});
        const bool holds_required =
            required_folder.empty() ||
            std::find(folders->begin(), folders->end(), required_folder) != folders->end();
        if (!holds_required) {
          return platform::Status(platform::Failure{"the archive holds no folder " +
                                                    std::string(required_folder) + " at its top"});
        }
        result.folders = std::move(*folders);
        return platform::success();
      });
  if (!installed) return fail(installed.reason());
  const std::string& first = installed->archive.first_member;
  result.arrived_in = first.substr(0, first.find('/'));

  if (!paths.records_file.empty() && !result.folders.empty()) {
    Records records = load_records(ledger, paths.records_file);
    drop_records_of(records, result.folders);
    for (const std::string& folder : result.folders) {
      records.links.push_back(LinkRecord{.folder = folder,
                                         .link = link,
                                         .archive_sha256 = installed->file.sha256,
                                         .archive_size = installed->file.size});
    }
    result.recorded = save_records(ledger, paths.records_file, records);
  }
  return result;
}

}  // namespace ferrowind
