// The dependency check that follows every install: reports, folder by folder, the dependencies
// named by the companion descriptors that are not installed, and runs the dependency installer
// after each report.
#pragma once

#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

void check_dependencies(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths);

}  // namespace ferrowind
