// The comparison behind `outdated`, `upgrade` and menu 9. The game's whole listing is asked for
// once (500 mods to a page, the pages side by side), so the time it takes does not grow with the
// number of installed mods; only a recorded mod the listing lacks is asked for on its own, and
// those side by side too.
#include "manager/spacedock/outdated.h"

#include <unordered_map>
#include <utility>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/install_records.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/spacedock/version_order.h"
#include "platform/console.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// An installed mod and what it is compared by: its record, or its name and descriptor version.
struct Candidate {
  InstalledMod installed;
  const ModRecord* record = nullptr;
  const SpaceDockMod* spacedock = nullptr;
};

}  // namespace

std::optional<OutdatedCheck> check_outdated(Ledger& ledger, SpaceDock& spacedock,
                                            const GamePaths& paths) {
  const auto installed = all_installed_mods(ledger, paths, DescriptorCleaning::read_only);
  if (!installed) return std::nullopt;
  Records records;
  if (!paths.records_file.empty()) records = load_records(ledger, paths.records_file);
  const auto fail = [&](const std::string& reason) -> std::optional<OutdatedCheck> {
    ledger.error("Could not check SpaceDock for newer versions: " + platform::printable(reason));
    return std::nullopt;
  };
  auto listing = browse_game_mods(spacedock);
  if (!listing) return fail(listing.reason());

  std::unordered_map<std::int64_t, const SpaceDockMod*> by_id;
  std::unordered_map<std::string, std::vector<const SpaceDockMod*>> by_name;
  for (const SpaceDockMod& mod : *listing) {
    by_id[mod.id] = &mod;
    by_name[platform::to_lower(mod.name)].push_back(&mod);
  }

  std::vector<Candidate> candidates;
  std::vector<std::int64_t> unlisted;
  for (const InstalledMod& mod : *installed) {
    if (mod.is_core) continue;
    Candidate candidate{mod, find_record(records, mod.folder_name)};
    if (candidate.record != nullptr) {
      const auto found = by_id.find(candidate.record->spacedock_mod);
      if (found != by_id.end()) {
        candidate.spacedock = found->second;
      } else {
        unlisted.push_back(candidate.record->spacedock_mod);
      }
    } else {
      const auto named = by_name.find(platform::to_lower(mod.name));
      if (!mod.version || named == by_name.end() || named->second.size() != 1) continue;
      candidate.spacedock = named->second.front();
    }
    candidates.push_back(std::move(candidate));
  }

  // Recorded mods the listing lacks (no longer published, or moved to another game).
  auto asked = fetch_mods(spacedock, unlisted);
  if (!asked) return fail(asked.reason());
  std::unordered_map<std::int64_t, std::optional<SpaceDockMod>> fetched;
  for (std::size_t i = 0; i < unlisted.size(); ++i) fetched[unlisted[i]] = std::move((*asked)[i]);

  OutdatedCheck check;
  check.installed = *installed;
  for (Candidate& candidate : candidates) {
    if (candidate.spacedock == nullptr) {
      const std::optional<SpaceDockMod>& mod = fetched[candidate.record->spacedock_mod];
      if (!mod) {
        ledger.warning("SpaceDock no longer has the mod " +
                       std::to_string(candidate.record->spacedock_mod) + " that " +
                       listed_mod(candidate.installed) + " was installed from.");
        continue;
      }
      candidate.spacedock = &*mod;
    }
    const SpaceDockMod& mod = *candidate.spacedock;
    check.compared.push_back(candidate.installed);
    const bool newer =
        candidate.record != nullptr
            ? is_newer_version(mod, mod.default_version_id, candidate.record->spacedock_version)
            : default_is_newer_than(mod, *candidate.installed.version);
    if (!newer) continue;
    check.outdated.push_back(
        {candidate.installed,
         candidate.record ? candidate.record->version : *candidate.installed.version,
         candidate.record != nullptr, mod});
  }
  return check;
}

std::string outdated_line(const OutdatedMod& mod) {
  const SpaceDockVersion& latest = default_version(mod.spacedock);
  std::string line = listed_mod(mod.installed) + ": " + platform::printable(mod.installed_version) +
                     " -> " + platform::printable(latest.friendly_version);
  if (!latest.game_version.empty()) {
    line += " for game " + platform::printable(latest.game_version);
  }
  return line + " (SpaceDock " + std::to_string(mod.spacedock.id) + ")";
}

void show_outdated(Ledger& ledger, const OutdatedCheck& check) {
  if (check.outdated.empty()) {
    const std::size_t count = check.compared.size();
    ledger.info(count == 0 ? "No installed mod was found on SpaceDock."
                : count == 1
                    ? "The one mod found on SpaceDock is up to date."
                    : "All " + std::to_string(count) + " mods found on SpaceDock are up to date.");
    return;
  }
  for (const OutdatedMod& mod : check.outdated) platform::say(outdated_line(mod));
}

}  // namespace ferrowind
