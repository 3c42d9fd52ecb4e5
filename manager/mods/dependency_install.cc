// The dependency installer: goes through the companion descriptors of all mod folders as they
// are on disk (without cleaning them), asks about every dependency that is not installed,
// downloads the accepted ones to a file beside the folder new mods go to (Content, or the
// Documents mods folder when so set), checked against the size and SHA-256 their entries give,
// unpacks them into that folder and rebuilds the manifest.
// Declining a download ends the whole run on the spot.
#include "manager/mods/dependency_install.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "manager/console/ask.h"
#include "manager/console/download.h"
#include "manager/console/ledger.h"
#include "manager/mods/archive_install.h"
#include "manager/mods/companion.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_descriptor.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"
#include "platform/zip.h"

namespace ferrowind {
namespace {

constexpr std::string_view USER_AGENT = "Ferrowind-Updater";

// The companion descriptor exactly as it is on disk: strict UTF-8 TOML, no byte-order mark.
platform::Result<platform::TomlTable> parse_companion_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, MAX_DESCRIPTOR_BYTES);
  if (!bytes) return platform::Failure{bytes.reason()};
  if (auto utf8 = platform::check_utf8(*bytes); !utf8) return platform::Failure{utf8.reason()};
  // The TOML library would skip a byte-order mark; a descriptor that was never cleaned is
  // refused instead, so that the file is read exactly as written.
  if (bytes->starts_with(platform::BYTE_ORDER_MARK)) {
    return platform::Failure{"a byte-order mark is not valid TOML (line 1, column 1)"};
  }
  return platform::parse_toml(*bytes);
}

}  // namespace

std::optional<std::string> install_mod_from_link(Ledger& ledger, const platform::TlsSettings& tls,
                                                 const std::string& download_url,
                                                 const std::filesystem::path& extract_dir,
                                                 const ArchiveExpectation& expected) {
  ledger.info("Downloading mod from " + platform::printable(download_url) + "...");
  const auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    ledger.error("Failed to install mod from " + platform::printable(download_url) + ": " +
                 platform::printable(reason));
    return std::nullopt;
  };
  if (auto refused = platform::refused_link_reason(download_url)) return fail(*refused);

  platform::HttpRequest request;
  request.url = download_url;
  request.user_agent = std::string(USER_AGENT);
  request.max_body_bytes = platform::MAX_ARCHIVE_BYTES;
  request.expected_size = expected.size;
  request.expected_sha256 = expected.sha256;

  // The archive streams into a file beside the mods folder, not into memory, and is checked
  // there before anything is unpacked; the file goes whatever happens. One left by a killed
  // run is removed first (the download creates its file exclusively).
  const std::filesystem::path file = install_download_file(extract_dir);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  struct Removal {
    const std::filesystem::path& file;
    ~Removal() {
      std::error_code error;
      std::filesystem::remove(file, error);
    }
  } removal{file};

  // The progress line shows only on a terminal and is gone before the next status line.
  auto downloaded = download_to_file(tls, std::move(request), file);
  if (!downloaded) return fail(downloaded.reason());

  auto archive = install_archive(ledger, extract_dir, [&](const std::filesystem::path& into) {
    return platform::extract_zip_file(file, into);
  });
  if (!archive) return fail(archive.reason());
  if (archive->member_count == 0) return fail("the archive holds no members");
  const std::string& first = archive->first_member;
  return first.substr(0, first.find('/'));
}

void install_dependencies(Ledger& ledger, const platform::TlsSettings& tls,
                          const GamePaths& paths) {
  auto pass = start_companion_pass(ledger, paths);
  if (!pass) return;
  InstalledModIndex& index = pass->index;

  for (const ModFolder& folder : pass->folders) {
    const auto descriptor = existing_companion_descriptor(folder);
    if (!descriptor) continue;
    const std::string descriptor_text = platform::printable(platform::to_utf8(*descriptor));

    bool stopped = false;
    const auto visit = [&](const DependencyEntry& entry) {
      if (is_installed(index, entry.name)) return true;
      if (entry.kind == DependencyKind::optional &&
          !is_yes(ask("Optional dependency '" + platform::printable(entry.name) +
                      "' is missing. Install? (y/n): "))) {
        return true;
      }
      ledger.heading("Installing dependency '" + platform::printable(entry.name) + "' for " +
                     platform::printable(folder.folder_name) + "...");
      // An archive that cannot be checked as its entry asks is not fetched at all.
      if (!entry.unusable_expectation.empty()) {
        ledger.error("Cannot install dependency '" + platform::printable(entry.name) + "' from " +
                     platform::printable(entry.link) + ": " + entry.unusable_expectation);
        return true;
      }
      if (!is_yes(ask("Would you like to install " + platform::printable(entry.name) + " from " +
                      platform::printable(entry.link) + "? (y/n): "))) {
        stopped = true;
        return false;
      }
      const auto target = ready_install_folder(ledger, paths);
      const auto installed_folder =
          target ? install_mod_from_link(ledger, tls, entry.link, *target, entry.expected)
                 : std::nullopt;
      if (installed_folder && !installed_folder->empty()) {
        index.insert(platform::to_lower(entry.name));
        ledger.success("Installed '" + platform::printable(entry.name) + "' into folder '" +
                       platform::printable(*installed_folder) + "'");
      } else {
        ledger.error("Failed to install dependency '" + platform::printable(entry.name) +
                     "' from " + platform::printable(entry.link));
      }
      return true;
    };

    auto parsed = parse_companion_file(*descriptor);
    if (!parsed) {
      ledger.error("Error reading " + descriptor_text + ": " +
                   platform::printable(parsed.reason()));
      continue;
    }
    const platform::Status read = read_dependencies(*parsed, visit);
    if (stopped) return;
    if (!read) {
      ledger.error("Error reading " + descriptor_text + ": " + platform::printable(read.reason()));
    }
  }

  rebuild_manifest(ledger, paths);
  ledger.success("Dependency installation complete and manifest updated.");
}

}  // namespace ferrowind
