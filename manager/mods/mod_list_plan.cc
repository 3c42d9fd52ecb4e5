// The mod list of a game and the plan to match one: both judge the installed mods by their
// folder names, the ids the game knows them by, and their switches as the manifest rebuild
// writes them (the switched-off list, or the manifest's own choice).
#include "manager/mods/mod_list_plan.h"

#include <algorithm>

#include "manager/console/ledger.h"
#include "manager/mods/install_records.h"
#include "manager/mods/manifest.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

const InstalledMod* installed_in(const ModsState& state, const std::string& folder) {
  for (const InstalledMod& mod : state.mods) {
    if (!mod.is_core && mod.folder_name == folder) return &mod;
  }
  const std::string wanted = platform::to_lower(folder);
  for (const InstalledMod& mod : state.mods) {
    if (!mod.is_core && platform::to_lower(mod.folder_name) == wanted) return &mod;
  }
  return nullptr;
}

ImportStep listed_step(const ModListEntry& entry, const ModsState& state) {
  ImportStep step;
  step.entry = entry;
  const InstalledMod* mod = installed_in(state, entry.folder);
  if (mod == nullptr) {
    step.action = entry.has_source() ? ImportAction::fetch : ImportAction::unavailable;
    if (!entry.has_source()) step.note = "no source is known, so it cannot be fetched";
    return step;
  }
  step.installed_folder = mod->folder_name;
  step.installed_version = mod->version;
  if (entry.version && mod->version != entry.version) {
    step.note =
        "installed " + mod->version.value_or("without a version") + ", listed " + *entry.version;
    if (entry.has_source()) {
      step.action = ImportAction::replace;
      return step;
    }
    step.action = ImportAction::unavailable;
    step.note += "; no source is known to install the listed version from";
    return step;
  }
  const bool on = !state.is_off(*mod);
  step.action = on == entry.enabled ? ImportAction::keep
                : entry.enabled     ? ImportAction::switch_on
                                    : ImportAction::switch_off;
  return step;
}

}  // namespace

ModList mod_list_of(const ModsState& state, const Records& records) {
  ModList list;
  for (const InstalledMod& mod : state.mods) {
    if (mod.is_core) continue;
    ModListEntry entry;
    entry.folder = mod.folder_name;
    entry.name = mod.name;
    entry.version = mod.version;
    entry.enabled = !state.is_off(mod);
    if (const ModRecord* record = find_record(records, mod.folder_name)) {
      entry.spacedock = record->spacedock_mod;
      entry.spacedock_version = record->spacedock_version;
      entry.sha256 = record->archive_sha256;
      entry.size = record->archive_size;
    } else if (const LinkRecord* link = find_link_record(records, mod.folder_name)) {
      entry.link = link->link;
      entry.sha256 = link->archive_sha256;
      entry.size = link->archive_size;
    }
    list.mods.push_back(std::move(entry));
  }
  return list;
}

std::optional<ModList> current_mod_list(Ledger& ledger, const GamePaths& paths) {
  const auto state = read_mods_state(ledger, paths, DescriptorCleaning::read_only);
  if (!state) return std::nullopt;
  Records records;
  if (!paths.records_file.empty()) records = load_records(ledger, paths.records_file);
  ModList list = mod_list_of(*state, records);
  list.created = rfc3339_now();
  return list;
}

std::vector<ImportStep> plan_import(const ModList& list, const ModsState& state, bool exact) {
  std::vector<ImportStep> steps;
  for (const ModListEntry& entry : list.mods) steps.push_back(listed_step(entry, state));
  for (const InstalledMod& mod : state.mods) {
    if (mod.is_core) continue;
    const bool listed = std::any_of(steps.begin(), steps.end(), [&](const ImportStep& step) {
      return step.installed_folder == mod.folder_name;
    });
    if (listed) continue;
    ImportStep step;
    step.listed = false;
    step.entry.folder = mod.folder_name;
    step.entry.name = mod.name;
    step.installed_folder = mod.folder_name;
    step.installed_version = mod.version;
    step.action = exact && !state.is_off(mod) ? ImportAction::switch_off : ImportAction::keep;
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace ferrowind
