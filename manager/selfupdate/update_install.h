// The hand-off: download the release archive, unpack it into the temporary folder and start
// Swapwick to copy it over our folder.
#pragma once

#include <filesystem>
#include <string>

#include "manager/selfupdate/update_check.h"
#include "platform/https.h"

namespace ferrowind {

class Ledger;

// Downloads the release that check_for_updates found (its download_url must be present); in a
// build that holds an update key, first its signature, and checks the archive against it
// before anything else is done with it. Then unpacks the update and starts Swapwick from
// `install_folder` (the program folder), and waits 0.2 seconds. True once Swapwick runs: the
// caller must then end the program promptly, since Swapwick waits for it to end before it
// replaces its files. False after an error line when the update failed or was refused before
// the hand-off; a refused archive is neither kept nor unpacked.
bool install_update(Ledger& ledger, const platform::TlsSettings& tls,
                    const std::filesystem::path& install_folder, const LatestRelease& release);

// What --version says about updates: UNSIGNED_BUILD_NOTE, or the id of the key that updates
// must be signed with ("updates must be signed with minisign key 71337350450072F7").
std::string update_signing_note();

}  // namespace ferrowind
