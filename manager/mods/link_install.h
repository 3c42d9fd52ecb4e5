// Installing a mod archive from a link (a dependency's, or a mod list's) as one change, and
// recording where each folder it filled came from, so that a mod list can name the link again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/mods/companion.h"
#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// What an install from a link did.
struct LinkInstall {
  std::vector<std::string> folders;  // the top-level folders the archive filled
  std::string arrived_in;            // the first member's name up to its first "/"
  bool recorded = true;              // false after an error line: the records could not be saved
};

// Prints "Downloading mod from {link}...", streams the archive at `link` (http or https only)
// into a file beside `mods_folder`, held to `expected` while it arrives, and installs it there as
// one change (download_and_install_archive). When `required_folder` is not empty, an archive
// without that folder at its top is refused before anything is moved in. The records (when the
// paths carry a records file) then hold the link for every top-level folder filled, in place of
// what they said of those folders before. Absent after "Failed to install mod from {link}:
// {reason}", the mods folder then as it was.
std::optional<LinkInstall> install_link_archive(Ledger& ledger, const platform::TlsSettings& tls,
                                                const GamePaths& paths,
                                                const std::filesystem::path& mods_folder,
                                                const std::string& link,
                                                const ArchiveExpectation& expected,
                                                std::string_view required_folder = {});

}  // namespace ferrowind
