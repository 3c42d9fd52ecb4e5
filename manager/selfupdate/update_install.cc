// The hand-off: download the release archive into the user's private temporary folder, unpack
// it next to it,
// and start Swapwick with the extract folder and our own folder; the menu then ends the program
// so that Swapwick can replace our files. Every failure before the hand-off is an error line
// and a return to the menu.
#include "manager/selfupdate/update_install.h"

#include <filesystem>
#include <system_error>

#include "manager/console/download.h"
#include "manager/console/ledger.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/process.h"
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

}  // namespace

bool install_update(Ledger& ledger, const platform::TlsSettings& tls,
                    const fs::path& install_folder, const std::string& download_url) {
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

  // The body streams into a file of its own that takes the archive's place only once it is
  // whole, so a failed download leaves an earlier archive as it was.
  platform::HttpRequest request;
  request.url = download_url;
  request.max_body_bytes = platform::MAX_ARCHIVE_BYTES;
  std::error_code ignored;
  fs::remove(partial, ignored);  // left by a killed run: the download creates it exclusively
  auto body = download_to_file(tls, request, partial);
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
