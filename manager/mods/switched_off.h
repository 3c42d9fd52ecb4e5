// The mods the player has switched off: kept installed, written into the manifest as disabled.
// The list holds the names the player sees (the descriptors' names); an entry names a mod when it
// equals the mod's name or its folder name in any letter case, as removal by name matches.
#pragma once

#include <string>
#include <vector>

namespace ferrowind {

class Ledger;
struct GamePaths;
struct ModFolder;
struct InstalledMod;

// True when `entry` of the list names `mod`: its name or its folder name, in any letter case.
bool names_mod(const std::string& entry, const InstalledMod& mod);

// True when an entry of `switched_off` names `mod`; never for the core folder, which the game
// always loads.
bool is_switched_off(const std::vector<std::string>& switched_off, const InstalledMod& mod);

// The stored list (SwitchedOffStore::load); empty when the paths carry no store.
std::vector<std::string> load_switched_off(Ledger& ledger, const GamePaths& paths);

// Stores the list (SwitchedOffStore::save); true without a store. False after an error line.
bool save_switched_off(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& switched_off);

// Drops every entry that names `mod` from the stored list, for a mod that is being removed;
// the list is saved only when that changed it.
void forget_switched_off(Ledger& ledger, const GamePaths& paths, const InstalledMod& mod);

}  // namespace ferrowind
