// Matching the switched-off list against installed mods, turning an older list's names into
// folders, and reading and writing the list through the store that the game paths carry.
#include "manager/mods/switched_off.h"

#include <algorithm>
#include <string>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// The mods an older list's entry answers to: those of that name in any letter case, else those
// whose folder has that name in any letter case.
std::vector<const InstalledMod*> mods_answering_to(const std::string& entry,
                                                   const std::vector<InstalledMod>& mods) {
  const std::string lowered = platform::to_lower(entry);
  for (const bool by_name : {true, false}) {
    std::vector<const InstalledMod*> found;
    for (const InstalledMod& mod : mods) {
      if (platform::to_lower(by_name ? mod.name : mod.folder_name) == lowered)
        found.push_back(&mod);
    }
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

bool is_switched_off(const SwitchedOffList& list, const InstalledMod& mod) {
  if (mod.is_core) return false;
  return std::find(list.folders.begin(), list.folders.end(), mod.folder_name) != list.folders.end();
}

void switch_off(SwitchedOffList& list, const InstalledMod& mod) {
  if (!mod.is_core && !is_switched_off(list, mod)) list.folders.push_back(mod.folder_name);
}

void switch_on(SwitchedOffList& list, const InstalledMod& mod) {
  std::erase(list.folders, mod.folder_name);
}

SwitchedOffList load_switched_off(Ledger& ledger, const GamePaths& paths) {
  if (!paths.switched_off.load) return {};
  return paths.switched_off.load(ledger);
}

SwitchedOffList resolve_switched_off(Ledger& ledger, const SwitchedOffList& stored,
                                     const std::vector<InstalledMod>& mods) {
  SwitchedOffList list{stored.folders, {}};
  for (const std::string& name : stored.names) {
    const std::vector<const InstalledMod*> found = mods_answering_to(name, mods);
    if (found.size() == 1) {
      switch_off(list, *found.front());
      continue;
    }
    list.names.push_back(name);
    std::string folders;
    for (const InstalledMod* mod : found) {
      folders += (folders.empty() ? "" : ", ") + shown_folder(*mod);
    }
    ledger.warning("'" + platform::printable(name) + "' on the switched-off list " +
                   (found.empty() ? "names no installed mod; it is kept as it is and switches "
                                    "nothing off."
                                  : "names several mods (in the folders " + folders +
                                        "); it is kept as it is and switches none of them off."));
  }
  return list;
}

bool save_switched_off(Ledger& ledger, const GamePaths& paths, const SwitchedOffList& list) {
  if (!paths.switched_off.save) return true;
  return paths.switched_off.save(ledger, list);
}

}  // namespace ferrowind
