// The dependency check: reads every mod folder's ferrowind.toml through the descriptor cleaning
// and reports the dependencies that are not installed, handing over to the dependency installer
// after each folder's report. The folders and the index are those of the pass's start: what an
// installer run adds is neither visited nor counted as installed here. A failure in one folder
// is reported and the next folder is read.
#include "manager/mods/dependency_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/companion.h"
#include "manager/mods/dependency_install.h"
#include "manager/mods/value_format.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// What the check of each folder works with.
struct FolderCheck {
  Ledger& ledger;
  const platform::TlsSettings& tls;
  const GamePaths& paths;
  const InstalledModIndex& index;
  DependencyOffer offer;
  DescriptorCleaning cleaning;
  std::vector<MissingDependency>& missing;
};

// Adds `name` unless the list holds it already (exactly; letter case counts); true when added.
bool add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) != names.end()) return false;
  names.push_back(name);
  return true;
}

// Checks one folder's companion descriptor. True when it reported missing dependencies, after
// which the installer has run.
bool report_missing(const FolderCheck& check, const ModFolder& folder,
                    const std::filesystem::path& descriptor) {
  Ledger& ledger = check.ledger;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  const auto document = read_companion_for_check(
      ledger, descriptor,
      [&](const DependencyEntry& entry) {
        if (!is_installed(check.index, entry.name)) {
          ledger.info("Missing dependency detected: " + platform::printable(entry.name) + " (" +
                      std::string(dependency_key(entry.kind)) + ")");
          if (add_once(entry.kind == DependencyKind::required ? required : optional, entry.name)) {
            check.missing.push_back({folder.folder_name, entry.name, entry.kind});
          }
        }
        return true;
      },
      check.cleaning);
  if (!document || (required.empty() && optional.empty())) return false;

  ledger.heading("Missing dependencies for " + platform::printable(folder.folder_name));
  ledger.block({{"Required", bracket_form(required)}, {"Optional", bracket_form(optional)}});
  if (check.offer == DependencyOffer::offer_downloads) {
    install_dependencies(ledger, check.tls, check.paths);
  }
  return true;
}

}  // namespace

std::optional<std::vector<MissingDependency>> check_dependencies(Ledger& ledger,
                                                                 const platform::TlsSettings& tls,
                                                                 const GamePaths& paths,
                                                                 DependencyOffer offer) {
  // A check that only reports writes nothing, descriptors included.
  const DescriptorCleaning cleaning = offer == DependencyOffer::report_only
                                          ? DescriptorCleaning::read_only
                                          : DescriptorCleaning::rewrite;
  const auto pass = start_companion_pass(ledger, paths, cleaning);
  if (!pass) return std::nullopt;
  std::vector<MissingDependency> missing;
  const FolderCheck check{ledger, tls, paths, pass->index, offer, cleaning, missing};
  bool reported = false;
  for (const ModFolder& folder : pass->folders) {
    const auto descriptor = existing_companion_descriptor(folder);
    if (descriptor && report_missing(check, folder, *descriptor)) reported = true;
  }
  if (!reported) ledger.success("No missing dependencies found.");
  return missing;
}

}  // namespace ferrowind
