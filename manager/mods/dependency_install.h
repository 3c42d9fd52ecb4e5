// The dependency installer: asks about every missing dependency named by the mods' companion
// descriptors, downloads and unpacks the accepted ones, and rebuilds the manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/https.h"

namespace ferrowind {

class Ledger;

void install_dependencies(Ledger& ledger, const platform::TlsSettings& ssl_context,
                          const std::string& game_path, const std::string& manifest_path);

// Downloads the ZIP archive at `download_url` (http or https only) and unpacks it into
// `extract_dir`. Returns the first member's name up to its first "/", or absent after an
// error line.
std::optional<std::string> install_mod_from_link(Ledger& ledger,
                                                 const platform::TlsSettings& ssl_context,
                                                 const std::string& download_url,
                                                 const std::filesystem::path& extract_dir);

}  // namespace ferrowind
