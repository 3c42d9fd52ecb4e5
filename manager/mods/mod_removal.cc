// Removing installed mods: lists the named mod folders of Content (the core folder never) and
// then those of the mods folder beside the manifest, by number, deletes the folder the player picks
// and rebuilds the manifest, until the player quits or nothing is left. Each pass lists Content and
// reads every descriptor anew.
#include "manager/mods/mod_removal.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/manifest.h"
#include "manager/mods/switched_off.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

// The removal list: every entry of Content in listing order that holds a descriptor with a
// name, but the core folder, whose descriptor is not even read. Absent after an error line when
// Content cannot be listed.
// The mods folder beside the manifest follows, its mods shown with that folder.
std::optional<std::vector<InstalledMod>> removable_mods(Ledger& ledger, const GamePaths& paths,
                                                        const fs::path& content) {
  ModFolderListing listing = list_mod_folders(content, ListedEntries::every_entry);
  std::erase_if(listing.folders, [](const ModFolder& folder) { return folder.is_core; });
  std::vector<InstalledMod> mods = read_installed_mods(ledger, listing.folders);
  if (listing.failure) {
    ledger.error("Failed to list " + platform::printable(platform::to_utf8(content)) + ": " +
                 platform::printable(*listing.failure));
    return std::nullopt;
  }
  ModFolderListing documents{listing.folders, std::nullopt};
  add_documents_mods(ledger, paths, ListedEntries::every_entry, documents);
  const std::vector<ModFolder> added(
      documents.folders.begin() + static_cast<std::ptrdiff_t>(listing.folders.size()),
      documents.folders.end());
  for (InstalledMod& mod : read_installed_mods(ledger, added)) mods.push_back(std::move(mod));
  return mods;
}

// Deletes the mod's folder; a linked mod folder loses the link only, what it points to stays.
// False after an error line.
bool delete_mod(Ledger& ledger, const InstalledMod& mod) {
  if (auto removed = platform::remove_tree(mod.folder); !removed) {
    ledger.error("Failed to delete " + platform::printable(mod.name) + ": " +
                 platform::printable(removed.reason()));
    return false;
  }
  ledger.success("Deleted " + platform::printable(mod.name));
  return true;
}

}  // namespace

void remove_chosen_mods(Ledger& ledger, const GamePaths& paths) {
  for (;;) {
    const auto content = existing_content_folder(ledger, paths);
    if (!content) return;
    const auto mods = removable_mods(ledger, paths, *content);
    if (!mods) return;
    if (mods->empty()) {
      ledger.error("No installed mods found.");
      return;
    }

    std::vector<std::string> labels;
    for (const InstalledMod& mod : *mods) labels.push_back(listed_mod(mod));
    const ListChoice choice = choose_from_list(ledger, "Installed Mods", labels,
                                               "Enter number to delete, or 'q' to quit: ");
    if (choice.quit) return;
    if (!choice.position) continue;

    const InstalledMod& chosen = (*mods)[*choice.position];
    const bool deleted = delete_mod(ledger, chosen);
    // Also after a partial deletion: the manifest then matches what is left on disk.
    if (auto state = read_mods_state(ledger, paths)) {
      if (deleted) switch_on(state->switched_off, chosen);
      write_manifest(ledger, paths, *state);
    }
  }
}

bool remove_mods_named(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& names) {
  auto state = read_mods_state(ledger, paths);
  if (!state) return false;
  bool all_removed = true;
  std::vector<InstalledMod> deleted;
  const bool all_found = for_each_named_mod(
      ledger, state->mods, names, "delete", CoreFolder::refused, [&](const InstalledMod& mod) {
        if (delete_mod(ledger, mod)) {
          switch_on(state->switched_off, mod);
        } else {
          all_removed = false;
          // After a partial deletion the manifest matches what is left on disk.
          if (platform::is_file(mod.folder / platform::to_path(MOD_DESCRIPTOR))) return;
        }
        deleted.push_back(mod);
      });
  if (deleted.empty() && all_removed) return false;
  for (const InstalledMod& mod : deleted) {
    std::erase_if(state->mods,
                  [&](const InstalledMod& listed) { return listed.folder == mod.folder; });
  }
  return write_manifest(ledger, paths, *state) && all_found && all_removed;
}

}  // namespace ferrowind
