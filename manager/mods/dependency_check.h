// The dependency check that follows every install: reports, folder by folder, the dependencies
// named by the companion descriptors that are not installed, and runs the dependency installer
// after each report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manager/mods/companion.h"
#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// One dependency found missing: the mod folder whose companion descriptor names it.
struct MissingDependency {
  std::string folder_name;
  std::string name;
  DependencyKind kind;
};

// Whether the installer runs after each folder's report. A check that only reports writes
// nothing, not even a cleaned descriptor.
enum class DependencyOffer { offer_downloads, report_only };

// The missing dependencies as reported (the same name once per folder and kind), found before any
// installer run; absent when the pass could not start (after its error line).
std::optional<std::vector<MissingDependency>> check_dependencies(
    Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
    DependencyOffer offer = DependencyOffer::offer_downloads);

}  // namespace ferrowind
