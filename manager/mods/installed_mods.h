// The installed mods: the entries of a mods folder (the game's Content folder, or the mods folder
// beside the manifest) in listing
// order, and the mods among them, each known by the name its mod descriptor gives. The manifest
// rebuild, the removal list and the installed-mod index all list and read through here, each
// with its own choice of entries.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/mods/mod_descriptor.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// One entry of a mods folder, the place a mod may be installed in.
struct ModFolder {
  std::filesystem::path folder;  // the entry itself
  std::string folder_name;       // its own name, as text
  bool is_core = false;          // the game's own content (is_core_folder); only in Content
  bool in_mods_folder = false;   // in the mods folder beside the manifest, not in Content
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

// Appends the entries of the mods folder beside the manifest (documents_mods_folder) to
// `listing`, which holds Content's, marking them in_mods_folder. An entry whose folder name
// Content's listing holds already (in any letter case) is left out, and its name is returned.
// Nothing is added when the manifest path is not set or that folder does not exist; a listing
// failure there is reported as an error line and what was listed stays.
std::vector<std::string> add_documents_mods(Ledger& ledger, const GamePaths& paths,
                                            ListedEntries entries, ModFolderListing& listing);

// One installed mod: a mod folder whose descriptor gives a name.
struct InstalledMod : ModFolder {
  std::string name;  // the descriptor's name exactly as read; never empty
};

// The folders, in the order given, whose mod descriptor exists and gives a non-empty name. Each
// such descriptor is read once, and so cleaned (read_mod_name, which reports its failures, and
// rewrites it unless `cleaning` is read_only); folders without one are passed over without a
// word.
std::vector<InstalledMod> read_installed_mods(
    Ledger& ledger, const std::vector<ModFolder>& folders,
    DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// Where a mod is, as the player is shown it: its folder name, or the full path for a mod of the
// mods folder beside the manifest; escaped for the console.
std::string shown_folder(const ModFolder& mod);

// How a list of mods shows one to the player: "{name} ({shown_folder})".
std::string listed_mod(const InstalledMod& mod);

// Every installed mod: Content's in listing order, then those of the mods folder beside the
// manifest (add_documents_mods; a folder in both is reported on a warning line, the one in
// Content counting). Absent after an error line when Content is missing ("No Content folder
// found.") or cannot be listed.
std::optional<std::vector<InstalledMod>> all_installed_mods(
    Ledger& ledger, const GamePaths& paths,
    DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// Calls `act` for each mod that `names` name, as a command is given them, in the order named and
// once per mod: for each name the mod whose folder has exactly that name, else the one whose
// folder name or name it equals in any letter case. A name that names none, or several, or the
// core folder when `core` refuses it, is reported on an error line ("Failed to {action} {name}:
// no installed mod has that name", "...: several mods have that name, in the folders A, B",
// "Failed to {action} Core: it is the game's own content"); a name given twice is looked at
// once. True when every name named a mod.
enum class CoreFolder { allowed, refused };
bool for_each_named_mod(Ledger& ledger, const std::vector<InstalledMod>& mods,
                        const std::vector<std::string>& names, std::string_view action,
                        CoreFolder core, const std::function<void(const InstalledMod&)>& act);

}  // namespace ferrowind
