// The mods the player has switched off: kept installed, written into the manifest as disabled.
// The list holds folder names, the ids the game knows mods by, so that switching one mod off
// never touches another of the same name. A list that an older Ferrowind wrote held the mods'
// names: each such entry becomes the folder of the one installed mod of that name (in any letter
// case; failing that, the one whose folder has that name). An entry that several mods answer
// to, or none, stays as it is, matching nothing, until exactly one does.
#pragma once

#include <vector>

namespace ferrowind {

class Ledger;
struct GamePaths;
struct InstalledMod;
struct SwitchedOffList;

// True when the list holds `mod`'s folder; never for the core folder, which the game always
// loads.
bool is_switched_off(const SwitchedOffList& list, const InstalledMod& mod);

// Puts `mod`'s folder on the list (once), or takes it off.
void switch_off(SwitchedOffList& list, const InstalledMod& mod);
void switch_on(SwitchedOffList& list, const InstalledMod& mod);

// The stored list (SwitchedOffStore::load); empty when the paths carry no store.
SwitchedOffList load_switched_off(Ledger& ledger, const GamePaths& paths);

// `stored` with an older list's entries turned into folders as `mods` allow; each entry that
// stays a name is reported on one warning line.
SwitchedOffList resolve_switched_off(Ledger& ledger, const SwitchedOffList& stored,
                                     const std::vector<InstalledMod>& mods);

// Stores the list (SwitchedOffStore::save); true without a store. False after an error line.
bool save_switched_off(Ledger& ledger, const GamePaths& paths, const SwitchedOffList& list);

}  // namespace ferrowind
