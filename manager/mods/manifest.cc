// Regenerates the game manifest from the two mod locations: one entry per mod folder whose
// descriptor names it, Content's in listing order and then those of the mods folder beside the
// manifest, with the core folder's entry first. The game knows a mod by its folder name, so that
// is the entry's id; the mods of the switched-off list are written with `enabled = false`. The
// previous manifest is kept as a backup, and what it switched off (by hand, or in the game) joins
// the list first. The manifest is written key by key so that each entry reads `id`, then
// `enabled`.
#include "manager/mods/manifest.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/switched_off.h"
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

// Copies the previous manifest, when there is one, to the backup, and adds each installed mod
// that it lists as disabled, but those of `switched_on`, to `switched_off` (saved), with an info
// line. False after an error
// line when that manifest cannot be read or backed up: the rebuild then leaves it alone.
bool keep_previous_manifest(Ledger& ledger, const GamePaths& paths,
                            const std::vector<InstalledMod>& mods,
                            const std::vector<std::string>& switched_on,
                            std::vector<std::string>& switched_off) {
  const std::filesystem::path& manifest = paths.manifest_file;
  if (!platform::is_file(manifest)) return true;
  const std::string shown = platform::printable(platform::to_utf8(manifest));
  const auto text = platform::read_file(manifest);
  if (!text) {
    ledger.error("Failed to back up manifest " + shown + ": " + platform::printable(text.reason()));
    return false;
  }
  const std::filesystem::path backup = manifest_backup_file(manifest);
  if (const platform::Status written = platform::write_file(backup, *text); !written) {
    ledger.error("Failed to back up manifest " + shown + " to " +
                 platform::printable(platform::to_utf8(backup)) + ": " +
                 platform::printable(written.reason()));
    return false;
  }

  std::string failure;
  const auto entries = parse_manifest(*text, failure);
  if (!entries) {
    ledger.warning("Failed to read the switched-off mods of manifest " + shown + ": " +
                   platform::printable(failure) + ". Its old content is kept in " +
                   platform::printable(platform::to_utf8(backup)) + ".");
    return true;
  }
  bool added = false;
  for (const ManifestEntry& entry : *entries) {
    if (entry.enabled != false) continue;
    const std::string id = platform::to_lower(entry.id);
    for (const InstalledMod& mod : mods) {
      if (mod.is_core || platform::to_lower(mod.folder_name) != id) continue;
      if (is_switched_off(switched_off, mod) || is_switched_off(switched_on, mod)) continue;
      switched_off.push_back(mod.name);
      ledger.info("Kept '" + platform::printable(mod.name) +
                  "' switched off as the manifest had it.");
      added = true;
    }
  }
  if (added) save_switched_off(ledger, paths, switched_off);
  return true;
}

}  // namespace

std::filesystem::path manifest_backup_file(const std::filesystem::path& manifest) {
  std::filesystem::path backup = manifest;
  backup += platform::to_path(".bak");
  return backup;
}

std::optional<std::vector<ManifestEntry>> parse_manifest(std::string_view text,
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
    const platform::TomlValue* enabled = platform::find(*table, "enabled");
    const auto* flag = enabled ? enabled->get_if<bool>() : nullptr;
    entries.push_back({*id_text, flag ? std::optional<bool>(*flag) : std::nullopt});
  }
  return entries;
}

std::vector<std::string> disabled_manifest_ids(const GamePaths& paths) {
  std::vector<std::string> ids;
  if (paths.manifest_file.empty()) return ids;
  const auto text = platform::read_file(paths.manifest_file);
  if (!text) return ids;
  std::string failure;
  const auto entries = parse_manifest(*text, failure);
  for (const ManifestEntry& entry : entries.value_or(std::vector<ManifestEntry>{})) {
    if (entry.enabled == false) ids.push_back(platform::to_lower(entry.id));
  }
  return ids;
}

void rebuild_manifest(Ledger& ledger, const GamePaths& paths,
                      const std::vector<std::string>& switched_on) {
  const auto content = existing_content_folder(ledger, paths);
  if (!content) return;

  ModFolderListing listing = list_mod_folders(*content, ListedEntries::every_entry);
  std::vector<InstalledMod> mods = read_installed_mods(ledger, listing.folders);
  if (listing.failure) {
    ledger.error("Failed to list the Content folder " +
                 platform::printable(platform::to_utf8(*content)) + ": " +
                 platform::printable(*listing.failure));
    return;
  }
  const auto content_count = static_cast<std::ptrdiff_t>(listing.folders.size());
  for (const std::string& folder_name :
       add_documents_mods(ledger, paths, ListedEntries::every_entry, listing)) {
    ledger.warning("Mod folder " + platform::printable(folder_name) +
                   " is both in Content and in " +
                   platform::printable(platform::to_utf8(documents_mods_folder(paths))) +
                   "; the manifest lists the one in Content.");
  }
  const std::vector<ModFolder> added(listing.folders.begin() + content_count,
                                     listing.folders.end());
  for (InstalledMod& mod : read_installed_mods(ledger, added)) {
    mods.push_back(std::move(mod));
  }

  if (paths.manifest_file.empty()) {
    ledger.error("Failed to write manifest.toml: the manifest path is not set.");
    return;
  }
  std::vector<std::string> switched_off = load_switched_off(ledger, paths);
  if (!keep_previous_manifest(ledger, paths, mods, switched_on, switched_off)) return;

  // Only the last core folder listed gives the core entry; other core folders are left out.
  std::optional<WrittenEntry> core;
  std::vector<WrittenEntry> entries;
  entries.reserve(mods.size());
  for (const InstalledMod& mod : mods) {
    if (mod.is_core) {
      core = WrittenEntry{mod.folder_name};
    } else {
      entries.push_back({mod.folder_name, !is_switched_off(switched_off, mod)});
    }
  }
  if (core) entries.insert(entries.begin(), std::move(*core));

  if (const platform::Status written =
          platform::write_file(paths.manifest_file, manifest_text(entries));
      !written) {
    ledger.error("Failed to write manifest " +
                 platform::printable(platform::to_utf8(paths.manifest_file)) + ": " +
                 platform::printable(written.reason()));
    return;
  }
  ledger.success("manifest.toml rebuilt.");
}

}  // namespace ferrowind
