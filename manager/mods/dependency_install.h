// The dependency installer: asks about every missing dependency named by the mods' companion
// descriptors, downloads and unpacks the accepted ones, and rebuilds the manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "manager/mods/companion.h"
#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// Goes through the companion descriptors of all mod folders, as they are on disk, and offers
// every dependency that is not installed; ends with a manifest rebuild unless the player
// declined a download, which ends the whole run on the spot.
void install_dependencies(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths);

// Downloads the ZIP archive at `download_url` (http or https only) into a file beside
// `extract_dir`, holds it to `expected` while it arrives (a mismatch names both values) and
// unpacks it into `extract_dir`. Returns the first member's name up to its first "/", or absent
// after an error line.
std::optional<std::string> install_mod_from_link(Ledger& ledger, const platform::TlsSettings& tls,
                                                 const std::string& download_url,
                                                 const std::filesystem::path& extract_dir,
                                                 const ArchiveExpectation& expected = {});

}  // namespace ferrowind
