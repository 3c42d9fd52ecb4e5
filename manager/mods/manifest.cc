// Reads the game manifest as the game does, and regenerates it from the two mod locations: one
// entry per mod folder whose descriptor names it, Content's in listing order and then those of
// the mods folder beside the manifest, with the core folder's entry first. The game knows a mod
// by its folder name, so that is the entry's id; the mods of the switched-off list are written
// with `enabled = false`. The previous manifest is kept as a backup, and what it switched off (by
// hand, or in the game) joins the list first. The manifest is written key by key so that each
// entry reads `id`, then `enabled`.
#include "manager/mods/manifest.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/switched_off.h"
#include "manager/mods/value_format.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

struct WrittenEntry {
  std::string id;
  bool enabled = true;
};

// The `mods` array as array-of-tables sections, or an empty array when there are none.
std::string manifest_text(const std::vector<WrittenEntry>& entries) {
  if (entries.empty()) return "mods = []\n";
  std::string text;
  for (const WrittenEntry& entry : entries) {
    if (!text.empty()) text += '\n';
    text += "[[mods]]\nid = " + platform::toml_basic_string(entry.id) +
            "\nenabled = " + (entry.enabled ? "true" : "false") + "\n";
  }
  return text;
}

// Copies the previous manifest, when there is one, to the backup. False after an error line when
// it cannot be read or backed up: the rebuild then leaves it alone.
bool back_up_manifest(Ledger& ledger, const GamePaths& paths, const ModsState& state) {
  const std::string shown = platform::printable(platform::to_utf8(paths.manifest_file));
  if (!state.manifest_read_failure.empty()) {
    ledger.error("Failed to back up manifest " + shown + ": " +
                 platform::printable(state.manifest_read_failure));
    return false;
  }
  if (!state.manifest_text) return true;
  const std::filesystem::path backup = manifest_backup_file(paths.manifest_file);
  if (const platform::Status written = platform::write_file(backup, *state.manifest_text);
      !written) {
    ledger.error("Failed to back up manifest " + shown + " to " +
                 platform::printable(platform::to_utf8(backup)) + ": " +
                 platform::printable(written.reason()));
    return false;
  }
  if (!state.manifest_entries) {
    ledger.warning("Failed to read the switched-off mods of manifest " + shown + ": " +
                   platform::printable(state.manifest_failure) + ". Its old content is kept in " +
                   platform::printable(platform::to_utf8(backup)) + ".");
  }
  return true;
}

// Adds each mod that the previous manifest has disabled, but those of `switched_on`, to the
// list, with an info line.
void take_over_manifest_switches(Ledger& ledger, ModsState& state,
                                 const std::vector<std::string>& switched_on) {
  if (!state.manifest_entries) return;
  for (const InstalledMod& mod : state.mods) {
    const ManifestEntry* entry = manifest_entry_for(*state.manifest_entries, mod);
    if (entry == nullptr || entry->enabled || mod.is_core) continue;
    if (is_switched_off(state.switched_off, mod)) continue;
    if (std::find(switched_on.begin(), switched_on.end(), mod.folder_name) != switched_on.end()) {
      continue;
    }
    switch_off(state.switched_off, mod);
    ledger.info("Kept '" + platform::printable(mod.name) +
                "' switched off as the manifest had it.");
  }
}

}  // namespace

std::filesystem::path manifest_backup_file(const std::filesystem::path& manifest) {
  std::filesystem::path backup = manifest;
  backup += platform::to_path(".bak");
  return backup;
}

std::optional<std::vector<ManifestEntry>> parse_manifest(Ledger& ledger, std::string_view text,
                                                         std::string& failure) {
  const auto document = platform::parse_toml(text);
  if (!document) {
    failure = document.reason();
    return std::nullopt;
  }
  std::vector<ManifestEntry> entries;
  const platform::TomlValue* mods = platform::find(*document, "mods");
  if (mods == nullptr) return entries;
  const auto* array = mods->get_if<platform::TomlArray>();
  if (array == nullptr) {
    failure = "'mods' is not an array";
    return std::nullopt;
  }
  for (const platform::TomlValue& value : *array) {
    const auto* table = value.get_if<platform::TomlTable>();
    if (table == nullptr) continue;
    const platform::TomlValue* id = platform::find(*table, "id");
    const auto* id_text = id ? id->get_if<std::string>() : nullptr;
    if (id_text == nullptr) continue;
    ManifestEntry entry{*id_text, true};
    // As the game reads it: only `false` switches a mod off, and never the core.
    if (const platform::TomlValue* enabled = platform::find(*table, "enabled")) {
      if (const auto* flag = enabled->get_if<bool>()) {
        entry.enabled = *flag || is_core_folder(entry.id);
      } else {
        ledger.warning("The manifest's entry for " + platform::printable(entry.id) +
                       " has an 'enabled' that is not true or false (found " +
                       std::string(type_name(*enabled)) + "); it counts as enabled.");
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

const ManifestEntry* manifest_entry_for(const std::vector<ManifestEntry>& entries,
                                        const InstalledMod& mod) {
  auto exact = std::find_if(entries.begin(), entries.end(), [&](const ManifestEntry& entry) {
    return entry.id == mod.folder_name;
  });
  if (exact != entries.end()) return &*exact;
  const std::string folder = platform::to_lower(mod.folder_name);
  auto any_case = std::find_if(entries.begin(), entries.end(), [&](const ManifestEntry& entry) {
    return platform::to_lower(entry.id) == folder;
  });
  return any_case != entries.end() ? &*any_case : nullptr;
}

bool ModsState::is_off(const InstalledMod& mod) const {
  if (mod.is_core) return false;
  if (is_switched_off(switched_off, mod)) return true;
  if (!manifest_entries) return false;
  const ManifestEntry* entry = manifest_entry_for(*manifest_entries, mod);
  return entry != nullptr && !entry->enabled;
}

std::optional<ModsState> read_mods_state(Ledger& ledger, const GamePaths& paths,
                                         DescriptorCleaning cleaning) {
  auto mods = all_installed_mods(ledger, paths, cleaning);
  if (!mods) return std::nullopt;
  ModsState state;
  state.mods = std::move(*mods);
  state.stored = load_switched_off(ledger, paths);
  state.switched_off = resolve_switched_off(ledger, state.stored, state.mods);
  if (!paths.manifest_file.empty() && platform::is_file(paths.manifest_file)) {
    auto text = platform::read_file(paths.manifest_file);
    if (!text) {
      state.manifest_read_failure = text.reason();
      return state;
    }
    state.manifest_entries = parse_manifest(ledger, *text, state.manifest_failure);
    state.manifest_text = std::move(*text);
  }
  return state;
}

bool store_switched_off(Ledger& ledger, const GamePaths& paths, ModsState& state) {
  if (state.switched_off == state.stored) return true;
  if (!save_switched_off(ledger, paths, state.switched_off)) return false;
  state.stored = state.switched_off;
  return true;
}

bool write_manifest(Ledger& ledger, const GamePaths& paths, ModsState& state,
                    const std::vector<std::string>& switched_on) {
  if (paths.manifest_file.empty()) {
    ledger.error("Failed to write manifest.toml: the manifest path is not set.");
    return false;
  }
  if (!back_up_manifest(ledger, paths, state)) return false;
  take_over_manifest_switches(ledger, state, switched_on);
  if (!store_switched_off(ledger, paths, state)) return false;

  // Only the last core folder listed gives the core entry; other core folders are left out.
  std::optional<WrittenEntry> core;
  std::vector<WrittenEntry> entries;
  entries.reserve(state.mods.size());
  for (const InstalledMod& mod : state.mods) {
    if (!platform::check_utf8(mod.folder_name)) {
      ledger.warning("Mod folder " + platform::printable(mod.folder_name) +
                     " is not named in UTF-8, so no manifest entry can name it; the game cannot "
                     "load it either. Rename the folder.");
    } else if (mod.is_core) {
      core = WrittenEntry{mod.folder_name};
    } else {
      entries.push_back({mod.folder_name, !is_switched_off(state.switched_off, mod)});
    }
  }
  if (core) entries.insert(entries.begin(), std::move(*core));

  if (const platform::Status written =
          platform::write_file(paths.manifest_file, manifest_text(entries));
      !written) {
    ledger.error("Failed to write manifest " +
                 platform::printable(platform::to_utf8(paths.manifest_file)) + ": " +
                 platform::printable(written.reason()));
    return false;
  }
  ledger.success("manifest.toml rebuilt.");
  return true;
}

bool rebuild_manifest(Ledger& ledger, const GamePaths& paths) {
  auto state = read_mods_state(ledger, paths);
  return state && write_manifest(ledger, paths, *state);
}

}  // namespace ferrowind
