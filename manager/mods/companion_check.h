// The companion descriptor check: shows every mod's metadata, or reports missing dependencies
// folder by folder and runs the dependency installer after each report.
#pragma once

#include <string>

#include "platform/https.h"

namespace ferrowind {

class Ledger;

enum class CheckMode { metadata, dependencies };

void check_for_metadata(Ledger& ledger, const platform::TlsSettings& ssl_context,
                        const std::string& manifest, const std::string& game_path,
                        CheckMode mode = CheckMode::metadata);

}  // namespace ferrowind
