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
#include "manager/mods/install_records.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/manifest.h"
#include "manager/mods/switched_off.h"
#include "platform/entries.h"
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
    // A linked mod folder loses the link only; what it points to stays.
    if (auto removed = platform::remove_tree(chosen.folder); !removed) {
      ledger.error("Failed to delete " + platform::printable(chosen.name) + ": " +
                   platform::printable(removed.reason()));
    } else {
      ledger.success("Deleted " + platform::printable(chosen.name));
      forget_switched_off(ledger, paths, chosen);
      forget_record(ledger, paths, chosen.folder_name);
    }
    // Also after a partial deletion: the manifest then matches what is left on disk.
    rebuild_manifest(ledger, paths);
  }
}

bool remove_mods_named(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& names) {
  const auto mods = all_installed_mods(ledger, paths);
  if (!mods) return false;

  bool all_removed = true;
  bool any_deleted = false;
  for (const std::string& name : names) {
    const auto found = std::find_if(mods->begin(), mods->end(), [&](const InstalledMod& mod) {
      return platform::to_lower(mod.name) == platform::to_lower(name);
    });
    if (found == mods->end()) {
      ledger.error("Failed to delete " + platform::printable(name) +
                   ": no installed mod has that name");
      all_removed = false;
      continue;
    }
    if (found->is_core) {
      ledger.error("Failed to delete " + platform::printable(found->name) +
                   ": it is the game's own content");
      all_removed = false;
      continue;
    }
    // A linked mod folder loses the link only; what it points to stays.
    const platform::Status removed = platform::remove_tree(found->folder);
    any_deleted = true;
    if (!removed) {
      ledger.error("Failed to delete " + platform::printable(found->name) + ": " +
                   platform::printable(removed.reason()));
      all_removed = false;
    } else {
      ledger.success("Deleted " + platform::printable(found->name));
      forget_switched_off(ledger, paths, *found);
      forget_record(ledger, paths, found->folder_name);
    }
  }
  if (any_deleted) rebuild_manifest(ledger, paths);
  return all_removed;
}

}  // namespace ferrowind
