// What a mod list says against what a game has: the list of the game as it stands (what
// `export` writes), and the plan that makes a game match a list (what `import` shows and does).
// Both only read; carrying a plan out is the import's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manager/mods/mod_list.h"

namespace ferrowind {

class Ledger;
struct GamePaths;
struct ModsState;
struct Records;

// The game's installed mods as a list (the core folder left out), Content's first, each with its
// switch and the source its records give. Reads without writing anything. Absent after an error
// line when Content is missing or cannot be listed.
std::optional<ModList> current_mod_list(Ledger& ledger, const GamePaths& paths);

// The same from a state and records already read; `created` is left empty.
ModList mod_list_of(const ModsState& state, const Records& records);

enum class ImportAction {
  fetch,        // not installed: fetched from its source and installed
  replace,      // installed in another version: the listed version is installed over it
  switch_on,    // installed and off, listed on
  switch_off,   // installed and on, listed off (or not listed, with --exact)
  keep,         // installed as listed; or a mod the list does not name, left alone
  unavailable,  // cannot be done: not installed and no source, or another version and no source
};

// One step of a plan.
struct ImportStep {
  ImportAction action = ImportAction::keep;
  ModListEntry entry;  // the list's entry; for a mod the list does not name, its folder and name
  std::optional<std::string> installed_version;  // the version installed, for a mod that is
  std::string installed_folder;                  // the installed mod's folder name, if any
  std::string note;                              // why it is unavailable, or what differs
  bool listed = true;                            // false for a mod the list does not name
};

// The steps that make the game of `state` match `list`, in list order, then the installed mods
// the list does not name (switched off with `exact`, else left alone). A listed mod is found by
// its folder name (exactly, else in any letter case).
std::vector<ImportStep> plan_import(const ModList& list, const ModsState& state, bool exact);

}  // namespace ferrowind
