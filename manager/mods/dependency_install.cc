// The dependency installer: goes through the companion descriptors and the mod loader's own
// dependency lists (in mod.toml) of all mod folders as they are on disk (without cleaning them),
// asks about every dependency that is not installed, downloads the accepted ones to a file beside
// the folder new mods go to (Content, or the Documents mods folder when so set), checked against
// the size and SHA-256 their entries give, unpacks them into that folder and rebuilds the
// manifest. The mod loader's entries name no link: the mod of that name is looked for where the
// game paths say (SpaceDock). Declining a download ends the whole run on the spot.
#include "manager/mods/dependency_install.h"

#include <filesystem>
#include <optional>
#include <string>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/companion.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/link_install.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_descriptor.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// What one installer run works with.
struct InstallerRun {
  Ledger& ledger;
  const platform::TlsSettings& tls;
  const GamePaths& paths;
  InstalledModIndex& index;
  bool stopped = false;  // the player declined a download: the run ends on the spot
};

// Installs an entry that names its mod without a link from the source the paths carry; the
// folder it arrived in, absent after an error line.
std::optional<std::string> install_named(InstallerRun& run, const DependencyEntry& entry) {
  Ledger& ledger = run.ledger;
  const std::string name = platform::printable(entry.name);
  auto offer = run.paths.named_mods
                   ? run.paths.named_mods(entry.name)
                   : platform::Result<NamedModOffer>(platform::Failure{"it names no link"});
  if (!offer) {
    ledger.error("Cannot install dependency '" + name +
                 "': " + platform::printable(offer.reason()));
    return std::nullopt;
  }
  const std::string link = platform::printable(offer->link);
  if (!is_yes(ask("Would you like to install " + name + " from " + link + "? (y/n): "))) {
    run.stopped = true;
    return std::nullopt;
  }
  auto installed = offer->install(ledger, run.paths);
  if (!installed) ledger.error("Failed to install dependency '" + name + "' from " + link);
  return installed;
}

// Offers one missing dependency; false when the player declined its download.
bool offer_dependency(InstallerRun& run, const DependencyEntry& entry, const ModFolder& folder) {
  Ledger& ledger = run.ledger;
  if (is_installed(run.index, entry.name)) return true;
  const std::string name = platform::printable(entry.name);
  if (entry.kind == DependencyKind::optional &&
      !is_yes(ask("Optional dependency '" + name + "' is missing. Install? (y/n): "))) {
    return true;
  }
  ledger.heading("Installing dependency '" + name + "' for " +
                 platform::printable(folder.folder_name) + "...");
  std::optional<std::string> installed_folder;
  if (entry.origin == DependencyOrigin::mod_loader) {
    installed_folder = install_named(run, entry);
    if (run.stopped) return false;
  } else {
    // An archive that cannot be checked as its entry asks is not fetched at all.
    if (!entry.unusable_expectation.empty()) {
      ledger.error("Cannot install dependency '" + name + "' from " +
                   platform::printable(entry.link) + ": " + entry.unusable_expectation);
      return true;
    }
    if (!is_yes(ask("Would you like to install " + name + " from " +
                    platform::printable(entry.link) + "? (y/n): "))) {
      run.stopped = true;
      return false;
    }
    const auto target = ready_install_folder(ledger, run.paths);
    // Installed and recorded with its link, so that a mod list can name where it came from.
    if (target) {
      auto installed =
          install_link_archive(ledger, run.tls, run.paths, *target, entry.link, entry.expected);
      if (installed) installed_folder = installed->arrived_in;
    }
    if (!installed_folder || installed_folder->empty()) {
      ledger.error("Failed to install dependency '" + name + "' from " +
                   platform::printable(entry.link));
      return true;
    }
  }
  if (installed_folder) {
    run.index.insert(platform::to_lower(entry.name));
    ledger.success("Installed '" + name + "' into folder '" +
                   platform::printable(*installed_folder) + "'");
  }
  return true;
}

// Goes through one of a folder's descriptors as it is on disk; false when the run was stopped.
bool offer_from(InstallerRun& run, const ModFolder& folder, const std::filesystem::path& descriptor,
                DependencyOrigin origin) {
  const auto visit = [&](const DependencyEntry& entry) {
    return offer_dependency(run, entry, folder);
  };
  const std::string descriptor_text = platform::printable(platform::to_utf8(descriptor));
  auto parsed = parse_descriptor_as_is(descriptor);
  if (!parsed) {
    // A mod.toml that cannot be read was reported when the index was built.
    if (origin == DependencyOrigin::companion) {
      run.ledger.error("Error reading " + descriptor_text + ": " +
                       platform::printable(parsed.reason()));
    }
    return true;
  }
  const platform::Status read = origin == DependencyOrigin::companion
                                    ? read_dependencies(*parsed, visit)
                                    : read_mod_loader_dependencies(*parsed, visit);
  if (run.stopped) return false;
  if (!read) {
    run.ledger.error("Error reading " + descriptor_text + ": " +
                     platform::printable(read.reason()));
  }
  return true;
}

}  // namespace

void install_dependencies(Ledger& ledger, const platform::TlsSettings& tls,
                          const GamePaths& paths) {
  auto pass = start_companion_pass(ledger, paths);
  if (!pass) return;
  InstallerRun run{ledger, tls, paths, pass->index};

  for (const ModFolder& folder : pass->folders) {
    if (const auto descriptor = existing_descriptor(folder, FERROWIND_FILE)) {
      if (!offer_from(run, folder, *descriptor, DependencyOrigin::companion)) return;
    }
    if (const auto descriptor = existing_descriptor(folder, MOD_DESCRIPTOR)) {
      if (!offer_from(run, folder, *descriptor, DependencyOrigin::mod_loader)) return;
    }
  }

  rebuild_manifest(ledger, paths);
  ledger.success("Dependency installation complete and manifest updated.");
}

}  // namespace ferrowind
