// The game manifest: regenerated from the two mod locations, the core folder's mod first, with
// the switched-off mods disabled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowind {

class Ledger;
struct GamePaths;

// The backup of the manifest that the last rebuild replaced: "manifest.toml.bak" beside it.
std::filesystem::path manifest_backup_file(const std::filesystem::path& manifest);

// One entry of a manifest as the game reads it: the mod's folder name and its switch.
struct ManifestEntry {
  std::string id;
  std::optional<bool> enabled;  // absent when the entry has no boolean `enabled`
};

// The entries of manifest text that have a string `id`, in order. nullopt, with the reason in
// `failure`, when the text is not TOML or its `mods` is not an array.
std::optional<std::vector<ManifestEntry>> parse_manifest(std::string_view text,
                                                         std::string& failure);

// The ids that the manifest file of `paths` lists with `enabled = false`, lower-cased; empty
// when it is not set, missing or unreadable (nothing is printed).
std::vector<std::string> disabled_manifest_ids(const GamePaths& paths);

// Rewrites the manifest file of `paths` with one entry per named mod of the Content folder and
// of the mods folder beside the manifest, `enabled = false` for those the switched-off list
// names. Before that the previous manifest is copied to the backup, and a mod it lists as
// disabled is added to the switched-off list, but for the mods `switched_on` names (as the list
// names them): the player has just switched those on. Reports every failure as an error line.
void rebuild_manifest(Ledger& ledger, const GamePaths& paths,
                      const std::vector<std::string>& switched_on = {});

}  // namespace ferrowind
