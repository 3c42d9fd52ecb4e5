// The installed mods: the entries of a mods folder (the game's Content folder) in listing
// order, and the mods among them, each known by the name its mod descriptor gives. The manifest
// rebuild, the removal list and the installed-mod index all list and read through here, each
// with its own choice of entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ferrowind {

class Ledger;

// One entry of a mods folder, the place a mod may be installed in.
struct ModFolder {
  std::filesystem::path folder;  // the entry itself
  std::string folder_name;       // its own name, as text
  bool is_core = false;          // the game's own content (is_core_folder)
};

// Which entries of a mods folder are listed.
enum class ListedEntries {
  every_entry,   // entries of any kind (a file never holds a descriptor, so it never counts)
  folders_only,  // folders and links to folders
};

// The entries of a mods folder in the order the file system lists them.
struct ModFolderListing {
  std::vector<ModFolder> folders;
  // Why the listing failed or broke off, when it did; `folders` then holds what came before.
  std::optional<std::string> failure;
};

ModFolderListing list_mod_folders(const std::filesystem::path& mods_folder, ListedEntries entries);

// One installed mod: a mod folder whose descriptor gives a name.
struct InstalledMod : ModFolder {
  std::string name;  // the descriptor's name exactly as read; never empty
};

// The folders, in the order given, whose mod descriptor exists and gives a non-empty name. Each
// such descriptor is read once, and so cleaned and rewritten (read_mod_name, which reports its
// failures); folders without one are passed over without a word.
std::vector<InstalledMod> read_installed_mods(Ledger& ledger,
                                              const std::vector<ModFolder>& folders);

}  // namespace ferrowind
