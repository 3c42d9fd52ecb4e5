// Listing a mods folder and reading its mods' names. The listing itself reads no file, so each
// caller decides which entries have their descriptor read (and so cleaned) before any is read.
#include "manager/mods/installed_mods.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/mod_descriptor.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {

ModFolderListing list_mod_folders(const fs::path& mods_folder, ListedEntries entries) {
  ModFolderListing listing;
  std::error_code error;
  fs::directory_iterator it(mods_folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (entries == ListedEntries::folders_only) {
      std::error_code kind_error;
      // Follows symbolic links, so a linked mod folder counts as a folder.
      if (!it->is_directory(kind_error)) continue;
    }
    std::string folder_name = platform::to_utf8(it->path().filename());
    const bool is_core = is_core_folder(folder_name);
    listing.folders.push_back({it->path(), std::move(folder_name), is_core});
  }
  if (error) listing.failure = error.message();
  return listing;
}

std::vector<std::string> add_documents_mods(Ledger& ledger, const GamePaths& paths,
                                            ListedEntries entries, ModFolderListing& listing) {
  std::vector<std::string> left_out;
  const fs::path mods_folder = documents_mods_folder(paths);
  std::error_code error;
  if (mods_folder.empty() || !fs::is_directory(mods_folder, error)) return left_out;

  std::unordered_set<std::string> in_content;
  for (const ModFolder& folder : listing.folders) {
    in_content.insert(platform::to_lower(folder.folder_name));
  }
  ModFolderListing documents = list_mod_folders(mods_folder, entries);
  for (ModFolder& folder : documents.folders) {
    if (in_content.contains(platform::to_lower(folder.folder_name))) {
      left_out.push_back(folder.folder_name);
      continue;
    }
    folder.is_core = false;
    folder.in_mods_folder = true;
    listing.folders.push_back(std::move(folder));
  }
  if (documents.failure) {
    ledger.error("Failed to list " + platform::printable(platform::to_utf8(mods_folder)) + ": " +
                 platform::printable(*documents.failure));
  }
  return left_out;
}

std::vector<InstalledMod> read_installed_mods(Ledger& ledger, const std::vector<ModFolder>& folders,
                                              DescriptorCleaning cleaning) {
  std::vector<InstalledMod> mods;
  for (const ModFolder& folder : folders) {
    const fs::path descriptor = folder.folder / platform::to_path(MOD_DESCRIPTOR);
    std::error_code error;
    if (!fs::exists(descriptor, error)) continue;
    std::optional<std::string> name = read_mod_name(descriptor, ledger, cleaning);
    if (!name || name->empty()) continue;
    mods.push_back({folder, std::move(*name)});
  }
  return mods;
}

std::string shown_folder(const ModFolder& mod) {
  return platform::printable(mod.in_mods_folder ? platform::to_utf8(mod.folder) : mod.folder_name);
}

std::string listed_mod(const InstalledMod& mod) {
  return platform::printable(mod.name) + " (" + shown_folder(mod) + ")";
}

std::optional<std::vector<InstalledMod>> all_installed_mods(Ledger& ledger, const GamePaths& paths,
                                                            DescriptorCleaning cleaning) {
  const auto content = existing_content_folder(ledger, paths);
  if (!content) return std::nullopt;
  ModFolderListing listing = list_mod_folders(*content, ListedEntries::every_entry);
  if (listing.failure) {
    ledger.error("Failed to list " + platform::printable(platform::to_utf8(*content)) + ": " +
                 platform::printable(*listing.failure));
    return std::nullopt;
  }
  for (const std::string& folder_name :
       add_documents_mods(ledger, paths, ListedEntries::every_entry, listing)) {
    ledger.warning("Mod folder " + platform::printable(folder_name) +
                   " is both in Content and in " +
                   platform::printable(platform::to_utf8(documents_mods_folder(paths))) +
                   "; the manifest lists the one in Content.");
  }
  return read_installed_mods(ledger, listing.folders, cleaning);
}

bool for_each_named_mod(Ledger& ledger, const std::vector<InstalledMod>& mods,
                        const std::vector<std::string>& names, std::string_view action,
                        CoreFolder core, const std::function<void(const InstalledMod&)>& act) {
  bool all_found = true;
  std::vector<std::string> looked_at;
  std::vector<const InstalledMod*> acted_on;
  for (const std::string& name : names) {
    if (std::find(looked_at.begin(), looked_at.end(), name) != looked_at.end()) continue;
    looked_at.push_back(name);
    std::vector<const InstalledMod*> found;
    for (const InstalledMod& mod : mods) {
      if (mod.folder_name == name) found = {&mod};
    }
    if (found.empty()) {
      const std::string lowered = platform::to_lower(name);
      for (const InstalledMod& mod : mods) {
        if (platform::to_lower(mod.folder_name) == lowered ||
            platform::to_lower(mod.name) == lowered) {
          found.push_back(&mod);
        }
      }
    }
    const std::string failed = "Failed to " + std::string(action) + " ";
    if (found.size() != 1) {
      std::string folders;
      for (const InstalledMod* mod : found) {
        folders += (folders.empty() ? "" : ", ") + shown_folder(*mod);
      }
      ledger.error(failed + platform::printable(name) +
                   (found.empty() ? ": no installed mod has that name"
                                  : ": several mods have that name, in the folders " + folders));
      all_found = false;
      continue;
    }
    const InstalledMod* mod = found.front();
    if (mod->is_core && core == CoreFolder::refused) {
      ledger.error(failed + platform::printable(mod->name) + ": it is the game's own content");
      all_found = false;
      continue;
    }
    if (std::find(acted_on.begin(), acted_on.end(), mod) != acted_on.end()) continue;
    acted_on.push_back(mod);
    act(*mod);
  }
  return all_found;
}

}  // namespace ferrowind
