// Switching mods off and on: the switched-off list changes and the manifest is rebuilt from it.
// The menu loop lists the mods of Content (the core folder never) and then those of the mods
// folder beside the manifest, each pass anew, as the removal list does.
#include "manager/mods/mod_switching.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/manifest.h"
#include "manager/mods/switched_off.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// Where a mod stands: off when the list names it, or when the manifest has it disabled (a
// choice made outside the manager, which the next rebuild takes over).
struct Switches {
  std::vector<std::string> switched_off;
  std::vector<std::string> disabled_ids;  // lower-cased
};

bool is_off(const Switches& switches, const InstalledMod& mod) {
  if (mod.is_core) return false;
  const auto& ids = switches.disabled_ids;
  return is_switched_off(switches.switched_off, mod) ||
         std::find(ids.begin(), ids.end(), platform::to_lower(mod.folder_name)) != ids.end();
}

Switches current_switches(Ledger& ledger, const GamePaths& paths) {
  return {load_switched_off(ledger, paths), disabled_manifest_ids(paths)};
}

// Puts `mod` on the list or takes it off; on means also that the rebuild is told not to take
// the manifest's old switch over (`switched_on`).
void set_switch(Switches& switches, const InstalledMod& mod, bool on,
                std::vector<std::string>& switched_on) {
  if (on) {
    std::erase_if(switches.switched_off,
                  [&](const std::string& entry) { return names_mod(entry, mod); });
    switched_on.push_back(mod.name);
  } else if (!is_switched_off(switches.switched_off, mod)) {
    switches.switched_off.push_back(mod.name);
  }
}

std::string state_text(bool off) {
  return off ? "disabled" : "enabled";
}

}  // namespace

void switch_chosen_mods(Ledger& ledger, const GamePaths& paths) {
  for (;;) {
    auto mods = all_installed_mods(ledger, paths);
    if (!mods) return;
    std::erase_if(*mods, [](const InstalledMod& mod) { return mod.is_core; });
    if (mods->empty()) {
      ledger.error("No installed mods found.");
      return;
    }
    Switches switches = current_switches(ledger, paths);

    std::vector<std::string> labels;
    for (const InstalledMod& mod : *mods) {
      labels.push_back(listed_mod(mod) + ": " + state_text(is_off(switches, mod)));
    }
    const ListChoice choice = choose_from_list(
        ledger, "Installed Mods", labels, "Enter number to switch on or off, or 'q' to quit: ");
    if (choice.quit) return;
    if (!choice.position) continue;
    const InstalledMod& chosen = (*mods)[*choice.position];
    const bool on = is_off(switches, chosen);
    std::vector<std::string> switched_on;
    set_switch(switches, chosen, on, switched_on);
    if (!save_switched_off(ledger, paths, switches.switched_off)) continue;
    ledger.success((on ? "Switched on " : "Switched off ") + platform::printable(chosen.name));
    rebuild_manifest(ledger, paths, switched_on);
  }
}

bool switch_mods_named(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& names, bool on) {
  const auto mods = all_installed_mods(ledger, paths);
  if (!mods) return false;
  Switches switches = current_switches(ledger, paths);
  const std::vector<std::string> stored = switches.switched_off;
  const std::string verb = on ? "switch on " : "switch off ";

  bool all_switched = true;
  bool any_found = false;
  std::vector<std::string> switched_on;
  for (const std::string& name : names) {
    const auto found = std::find_if(mods->begin(), mods->end(),
                                    [&](const InstalledMod& mod) { return names_mod(name, mod); });
    if (found == mods->end()) {
      ledger.error("Failed to " + verb + platform::printable(name) +
                   ": no installed mod has that name");
      all_switched = false;
      continue;
    }
    if (found->is_core && !on) {
      ledger.error("Failed to " + verb + platform::printable(found->name) +
                   ": it is the game's own content");
      all_switched = false;
      continue;
    }
    any_found = true;
    if (is_off(switches, *found) == on) {
      ledger.success((on ? "Switched on " : "Switched off ") + platform::printable(found->name));
    } else {
      ledger.info(platform::printable(found->name) + " is already switched " +
                  (on ? "on." : "off."));
    }
    set_switch(switches, *found, on, switched_on);
  }
  if (switches.switched_off != stored && !save_switched_off(ledger, paths, switches.switched_off)) {
    return false;
  }
  if (any_found) rebuild_manifest(ledger, paths, switched_on);
  return all_switched;
}

}  // namespace ferrowind
