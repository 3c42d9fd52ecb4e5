// The hand-off: download the release archive into the user's private temporary folder, check
// its signature when this build holds an update key, unpack it next to it and start Swapwick
// with the extract folder and our own folder; the menu then ends the program so that Swapwick
// can replace our files. Every failure before the hand-off is an error line and a return to the
// menu.
#include "manager/selfupdate/update_install.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "manager/build_settings.h"
#include "manager/console/download.h"
#include "manager/console/ledger.h"
#include "manager/selfupdate/release_signature.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/signatures.h"
#include "platform/unicode.h"
#include "platform/zip.h"

namespace ferrowind {

namespace fs = std::filesystem;

namespace {

// Removes an extract folder left by an earlier attempt and creates it empty.
bool prepare_extract_folder(Ledger& ledger, const fs::path& folder) {
  const platform::Status removed = platform::remove_tree(folder);
  std::error_code error;
  if (removed) fs::create_directories(folder, error);
  if (!removed || error) {
    ledger.error("Failed to prepare update folder " + platform::to_utf8(folder) + ": " +
                 (removed ? error.message() : removed.reason()));
    return false;
  }
  return true;
}

// The one error line of a refused update.
void refuse(Ledger& ledger, const std::string& reason) {
  ledger.error("Update refused: " + platform::printable(reason));
}

// The built-in update key and the release's signature.
struct ReleaseSignature {
  MinisignPublicKey key;
  MinisignSignature signature;
};

// The key and the signature, both read before the archive is fetched, so that a release without
// a well-formed signature costs no download. Absent after an error line.
std::optional<ReleaseSignature> fetch_signature(Ledger& ledger, const platform::TlsSettings& tls,
                                                const std::vector<std::string>& urls) {
  auto key = parse_minisign_public_key(UPDATE_PUBLIC_KEY);
  if (!key) {
    refuse(ledger, "the update key built into Ferrowind cannot be read: " + key.reason());
    return std::nullopt;
  }
  if (urls.size() != 1) {
    refuse(ledger, urls.empty() ? "the release has no signature (an asset named *.minisig)"
                                : "the release has " + std::to_string(urls.size()) +
                                      " signatures (assets named *.minisig) instead of one");
    return std::nullopt;
  }
  platform::HttpRequest request;
  request.url = urls.front();
  request.max_body_bytes = MAX_SIGNATURE_BYTES;
  const auto text = platform::http_get(tls, request);
  if (!text) {
    refuse(ledger, "could not download its signature: " + text.reason());
    return std::nullopt;
  }
  auto signature = parse_minisign_signature(*text);
  if (!signature) {
    refuse(ledger, "malformed signature: " + signature.reason());
    return std::nullopt;
  }
  return ReleaseSignature{std::move(*key), std::move(*signature)};
}

// Whether the downloaded archive at `archive` is the one signed for `version`; false after an
// error line.
bool verify_archive(Ledger& ledger, const ReleaseSignature& signed_release, const fs::path& archive,
                    const std::string& version) {
  const auto hash = platform::blake2b_512_of_file(archive);
  if (!hash) {
    refuse(ledger, "could not read the downloaded archive: " + hash.reason());
    return false;
  }
  const auto checked =
      check_release_signature(signed_release.key, signed_release.signature, *hash, version);
  if (!checked) {
    refuse(ledger, checked.reason());
    return false;
  }
  ledger.success("Update signature verified.");
  return true;
}

}  // namespace

std::string update_signing_note() {
  if (UPDATE_PUBLIC_KEY.empty()) return std::string(UNSIGNED_BUILD_NOTE);
  const auto key = parse_minisign_public_key(UPDATE_PUBLIC_KEY);
  if (!key) return "the update key built in cannot be read: " + key.reason();
  return "updates must be signed with minisign key " + key_id_text(key->key_id);
}

bool install_update(Ledger& ledger, const platform::TlsSettings& tls,
                    const fs::path& install_folder, const LatestRelease& release) {
  const fs::path applier =
      install_folder / platform::to_path(platform::executable_name("Swapwick"));

  ledger.info("Downloading update...");
  // Nobody else may read, fill or swap what Swapwick is going to copy into our folder.
  const auto temp = platform::private_temp_folder();
  if (!temp) {
    ledger.error("Failed to prepare update folder: " + temp.reason());
    return false;
  }
  const fs::path archive = *temp / "ferrowind_update.zip";
  const fs::path partial = *temp / "ferrowind_update.zip.part";
  const fs::path extract_folder = *temp / "ferrowind_update_extract";

  std::optional<ReleaseSignature> signed_release;
  if (!UPDATE_PUBLIC_KEY.empty()) {
    signed_release = fetch_signature(ledger, tls, release.signature_urls);
    if (!signed_release) return false;
  }

  // The body streams into a file of its own that takes the archive's place only once it is
  // whole (and its signature checked), so a failed or refused download leaves an earlier
  // archive as it was.
  platform::HttpRequest request;
  request.url = release.download_url.value_or("");
  request.max_body_bytes = platform::MAX_ARCHIVE_BYTES;
  std::error_code ignored;
  fs::remove(partial, ignored);  // left by a killed run: the download creates it exclusively
  auto body = download_to_file(tls, request, partial);
  if (body && signed_release &&
      !verify_archive(ledger, *signed_release, partial, release.shown_version)) {
    fs::remove(partial, ignored);
    return false;
  }
  platform::Status written = body ? platform::replace_file(partial, archive)
                                  : platform::Status(platform::Failure{body.reason()});
  if (!written) {
    fs::remove(partial, ignored);
    ledger.error("Failed to download update: " + platform::printable(written.reason()));
    return false;
  }

  ledger.info("Download complete. Extracting update...");
  if (!prepare_extract_folder(ledger, extract_folder)) return false;
  if (auto extracted = platform::extract_zip_file(archive, extract_folder); !extracted) {
    ledger.error("Failed to extract update: " + platform::printable(extracted.reason()));
    return false;
  }
  ledger.success("Update extracted.");

  std::error_code error;
  if (!fs::exists(applier, error)) {
    ledger.error(platform::executable_name("Swapwick") + " not found.");
    return false;
  }
  ledger.info("Starting updater...");
  const fs::path working_folder = fs::current_path(error);
  auto started = platform::start_program(
      applier, {platform::to_utf8(extract_folder), platform::to_utf8(install_folder)},
      working_folder);
  if (!started) {
    ledger.error("Failed to start updater: " + started.reason());
    return false;
  }
  // Swapwick waits for us to leave the process list before it touches our files.
  platform::sleep_seconds(0.2);
  return true;
}

}  // namespace ferrowind
