// The game manifest: read as the game reads it, and regenerated from the two mod locations, the
// core folder's mod first, with the switched-off mods disabled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"

namespace ferrowind {

class Ledger;

// The backup of the manifest that the last rebuild replaced: "manifest.toml.bak" beside it.
std::filesystem::path manifest_backup_file(const std::filesystem::path& manifest);

// One entry of a manifest as the game reads it: the mod's folder name and its switch.
struct ManifestEntry {
  std::string id;
  bool enabled = true;
};

// The entries of manifest text that have a string `id`, in order, read as the game reads them:
// an entry without `enabled` is enabled, and so is one whose `enabled` is not a boolean, which is
// reported on one warning line; the core folder's entry is always enabled. nullopt, with the
// reason in `failure`, when the text is not TOML or its `mods` is not an array.
std::optional<std::vector<ManifestEntry>> parse_manifest(Ledger& ledger, std::string_view text,
                                                         std::string& failure);

// The entry that names `mod`: the first whose id is its folder name, else the first whose id is
// that in any letter case; nullptr when none does.
const ManifestEntry* manifest_entry_for(const std::vector<ManifestEntry>& entries,
                                        const InstalledMod& mod);

// What a manifest rebuild starts from, each read once: the installed mods, the switched-off list
// and the manifest as it stands. Switching and removal change the list (and the mods) here and
// hand the state to write_manifest.
struct ModsState {
  std::vector<InstalledMod> mods;
  SwitchedOffList stored;        // the list as the store holds it
  SwitchedOffList switched_off;  // the list to use and store (an older list's names resolved)
  // The manifest file's text; absent when there is none (or no manifest path).
  std::optional<std::string> manifest_text;
  std::string manifest_read_failure;  // why an existing manifest could not be read
  // Its entries; absent when it is not a manifest, with the reason in `manifest_failure`.
  std::optional<std::vector<ManifestEntry>> manifest_entries;
  std::string manifest_failure;

  // True when the list holds `mod`, or the manifest has it disabled: a choice made outside the
  // manager, which the next rebuild takes over.
  bool is_off(const InstalledMod& mod) const;
};

// Reads the state: every installed mod (all_installed_mods, reading descriptors as `cleaning`
// says), the stored list and the manifest file, each problem reported once. Absent after an error
// line when Content is missing or cannot be listed.
std::optional<ModsState> read_mods_state(Ledger& ledger, const GamePaths& paths,
                                         DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// Stores the state's switched-off list when it differs from what is stored. False after an error
// line.
bool store_switched_off(Ledger& ledger, const GamePaths& paths, ModsState& state);

// Rewrites the manifest file of `paths` with one entry per mod of `state`, `enabled = false` for
// those the switched-off list names. Before that the previous manifest is copied to the backup,
// and a mod it lists as disabled is added to the list, but for the mods `switched_on` (folder
// names) that the player has just switched on; the list is stored when it changed. A mod folder
// whose name is not UTF-8 is left out with a warning line: no id can name it. False after an
// error line when the manifest path is not set, the previous manifest cannot be backed up, the
// list cannot be stored or the manifest cannot be written.
bool write_manifest(Ledger& ledger, const GamePaths& paths, ModsState& state,
                    const std::vector<std::string>& switched_on = {});

// read_mods_state, then write_manifest: the manifest regenerated from what is on disk.
bool rebuild_manifest(Ledger& ledger, const GamePaths& paths);

}  // namespace ferrowind
