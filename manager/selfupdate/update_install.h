// The hand-off: download the release archive, unpack it into the temporary folder and start
// Swapwick to copy it over our folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/https.h"

namespace ferrowind {

class Ledger;

// Downloads and unpacks the update from `download_url` and starts Swapwick from
// `install_folder` (the program folder), then waits 0.2 seconds. True once Swapwick runs: the
// caller must then end the program promptly, since Swapwick waits for it to end before it
// replaces its files. False after an error line when the update failed before the hand-off.
bool install_update(Ledger& ledger, const platform::TlsSettings& tls,
                    const std::filesystem::path& install_folder, const std::string& download_url);

}  // namespace ferrowind
