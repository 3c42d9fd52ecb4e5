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

// Puts `mod` on the list or takes it off; switching on also tells the rebuild not to take the
// manifest's old switch over (`switched_on`).
void set_switch(ModsState& state, const InstalledMod& mod, bool on,
                std::vector<std::string>& switched_on) {
  if (on) {
    switch_on(state.switched_off, mod);
    switched_on.push_back(mod.folder_name);
  } else {
    switch_off(state.switched_off, mod);
  }
}

std::string state_text(bool off) {
  return off ? "disabled" : "enabled";
}

}  // namespace

void switch_chosen_mods(Ledger& ledger, const GamePaths& paths) {
  for (;;) {
    auto state = read_mods_state(ledger, paths);
    if (!state) return;
    std::vector<InstalledMod> mods = state->mods;
    std::erase_if(mods, [](const InstalledMod& mod) { return mod.is_core; });
    if (mods.empty()) {
      ledger.error("No installed mods found.");
      return;
    }

    std::vector<std::string> labels;
    for (const InstalledMod& mod : mods) {
      labels.push_back(listed_mod(mod) + ": " + state_text(state->is_off(mod)));
    }
    const ListChoice choice = choose_from_list(
        ledger, "Installed Mods", labels, "Enter number to switch on or off, or 'q' to quit: ");
    if (choice.quit) return;
    if (!choice.position) continue;
    const InstalledMod& chosen = mods[*choice.position];
    const bool on = state->is_off(chosen);
    std::vector<std::string> switched_on;
    set_switch(*state, chosen, on, switched_on);
    if (!store_switched_off(ledger, paths, *state)) continue;
    ledger.success((on ? "Switched on " : "Switched off ") + platform::printable(chosen.name));
    write_manifest(ledger, paths, *state, switched_on);
  }
}

bool switch_mods_named(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& names, bool on) {
  auto state = read_mods_state(ledger, paths);
  if (!state) return false;
  // The core folder cannot be switched off; it is always on.
  bool any_named = false;
  std::vector<std::string> switched_on;
  const bool all_found = for_each_named_mod(
      ledger, state->mods, names, on ? "switch on" : "switch off",
      on ? CoreFolder::allowed : CoreFolder::refused, [&](const InstalledMod& mod) {
        any_named = true;
        if (state->is_off(mod) == on) {
          ledger.success((on ? "Switched on " : "Switched off ") + platform::printable(mod.name));
        } else {
          ledger.info(platform::printable(mod.name) + " is already switched " +
                      (on ? "on." : "off."));
        }
        set_switch(*state, mod, on, switched_on);
      });
  if (!any_named) return false;
  if (!store_switched_off(ledger, paths, *state)) return false;
  return write_manifest(ledger, paths, *state, switched_on) && all_found;
}

}  // namespace ferrowind
