// Updating is installing the newer version as `get` does, mod by mod, after one comparison with
// SpaceDock for all of them. Folders that came from one archive are one mod: it is updated once.
#include "manager/spacedock/upgrade.h"

#include <algorithm>
#include <unordered_set>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/dependency_check.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/manifest.h"
#include "manager/spacedock/outdated.h"
#include "manager/spacedock/spacedock_install.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// Updates the mods given, then rebuilds the manifest and checks the dependencies once when any
// was updated. True when every one was updated and recorded.
bool update_all(Ledger& ledger, SpaceDock& spacedock, const GamePaths& paths,
                const std::vector<OutdatedMod>& mods) {
  bool all_updated = true;
  bool any_updated = false;
  std::unordered_set<std::int64_t> done;
  for (const OutdatedMod& mod : mods) {
    if (!done.insert(mod.spacedock.id).second) continue;
    const SpaceDockVersion& latest = default_version(mod.spacedock);
    const auto installed =
        install_spacedock_version(ledger, spacedock, paths, mod.spacedock, latest);
    if (!installed) {
      all_updated = false;
      continue;
    }
    any_updated = true;
    all_updated = all_updated && installed->recorded;
    ledger.success("Updated " + listed_mod(mod.installed) + " from " +
                   platform::printable(mod.installed_version) + " to " +
                   platform::printable(latest.friendly_version));
  }
  if (any_updated) {
    rebuild_manifest(ledger, paths);
    check_dependencies(ledger, spacedock.tls, paths);
  }
  return all_updated;
}

}  // namespace

bool upgrade_mods(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
                  const std::vector<std::string>& names) {
  SpaceDock asked = spacedock(tls);
  const auto check = check_outdated(ledger, asked, paths);
  if (!check) return false;
  if (names.empty()) {
    if (check->outdated.empty()) show_outdated(ledger, *check);
    return update_all(ledger, asked, paths, check->outdated);
  }

  bool all_known = true;
  std::vector<OutdatedMod> chosen;
  const auto same_folder = [](const InstalledMod& one, const InstalledMod& other) {
    return one.folder == other.folder;
  };
  const bool all_named = for_each_named_mod(
      ledger, check->installed, names, "update", CoreFolder::refused, [&](const InstalledMod& mod) {
        const auto outdated = std::find_if(
            check->outdated.begin(), check->outdated.end(),
            [&](const OutdatedMod& found) { return same_folder(found.installed, mod); });
        if (outdated != check->outdated.end()) {
          chosen.push_back(*outdated);
        } else if (std::any_of(
                       check->compared.begin(), check->compared.end(),
                       [&](const InstalledMod& found) { return same_folder(found, mod); })) {
          ledger.info(listed_mod(mod) + " is up to date.");
        } else {
          ledger.error("Failed to update " + listed_mod(mod) + ": it was not found on SpaceDock");
          all_known = false;
        }
      });
  const bool updated = update_all(ledger, asked, paths, chosen);
  return all_named && all_known && updated;
}

void update_mods_menu(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths) {
  SpaceDock asked = spacedock(tls);
  const auto check = check_outdated(ledger, asked, paths);
  if (!check) return;
  show_outdated(ledger, *check);
  if (check->outdated.empty()) return;
  if (!is_yes(ask("Update them all? (y/n): "))) return;
  update_all(ledger, asked, paths, check->outdated);
}

}  // namespace ferrowind
