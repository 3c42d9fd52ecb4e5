// Listing a mods folder and reading its mods' names. The listing itself reads no file, so each
// caller decides which entries have their descriptor read (and so cleaned) before any is read.
#include "manager/mods/installed_mods.h"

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

std::vector<InstalledMod> read_installed_mods(Ledger& ledger,
                                              const std::vector<ModFolder>& folders) {
  std::vector<InstalledMod> mods;
  for (const ModFolder& folder : folders) {
    const fs::path descriptor = folder.folder / platform::to_path(MOD_DESCRIPTOR);
    std::error_code error;
    if (!fs::exists(descriptor, error)) continue;
    const auto document = read_mod_descriptor(descriptor, ledger);
    if (!document) continue;
    const platform::TomlValue* name = platform::find(*document, "name");
    if (name == nullptr) continue;
    InstalledMod mod{folder, descriptor_text(*name)};
    if (mod.name.empty()) continue;
    if (const platform::TomlValue* version = platform::find(*document, "version")) {
      mod.version = descriptor_text(*version);
    }
    mods.push_back(std::move(mod));
  }
  return mods;
}

std::string listed_mod(const InstalledMod& mod) {
  const std::string where = mod.in_mods_folder ? platform::to_utf8(mod.folder) : mod.folder_name;
  return platform::printable(mod.name) + " (" + platform::printable(where) + ")";
}

std::optional<std::vector<InstalledMod>> all_installed_mods(Ledger& ledger,
                                                            const GamePaths& paths) {
  const auto content = existing_content_folder(ledger, paths);
  if (!content) return std::nullopt;
  ModFolderListing listing = list_mod_folders(*content, ListedEntries::every_entry);
  if (listing.failure) {
    ledger.error("Failed to list " + platform::printable(platform::to_utf8(*content)) + ": " +
                 platform::printable(*listing.failure));
    return std::nullopt;
  }
  add_documents_mods(ledger, paths, ListedEntries::every_entry, listing);
  return read_installed_mods(ledger, listing.folders);
}

}  // namespace ferrowind
