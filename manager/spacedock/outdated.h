// Which installed mods have a newer version on SpaceDock: those Ferrowind installed are known by
// their records, any other by its name when exactly one of the game's mods on SpaceDock has it.
// One listing of the game's mods answers for all of them, however many are installed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manager/mods/installed_mods.h"
#include "manager/spacedock/spacedock_answers.h"
#include "manager/spacedock/spacedock_client.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// One installed mod whose default version on SpaceDock is newer than the installed one.
struct OutdatedMod {
  InstalledMod installed;
  std::string installed_version;  // its record's friendly version, or its descriptor's version
  bool recorded = false;          // installed through Ferrowind, known by its record
  SpaceDockMod spacedock;         // the mod on SpaceDock; its default version is the newer one
};

// What the comparison found.
struct OutdatedCheck {
  std::vector<InstalledMod> installed;  // every installed mod, as listed
  std::vector<OutdatedMod> outdated;    // in the order the mods are listed
  std::vector<InstalledMod> compared;   // every installed mod found on SpaceDock, outdated or not
};

// Compares every installed mod found on SpaceDock with its default version there, reading the
// descriptors without writing them. A mod without a
// record whose descriptor has no `version` is not compared; a recorded mod that SpaceDock no
// longer has gets a warning line. Absent after an error line, "Could not check SpaceDock for newer
// versions: {reason}", or after the installed mods could not be listed.
std::optional<OutdatedCheck> check_outdated(Ledger& ledger, SpaceDock& spacedock,
                                            const GamePaths& paths);

// How a list shows an outdated mod, escaped: "Name (Folder): 1.0 -> 1.1 for game 2026.8.5.5168
// (SpaceDock 4074)".
std::string outdated_line(const OutdatedMod& mod);

// Shows the check's outcome: one line per outdated mod (platform::say), or one info line when
// none is.
void show_outdated(Ledger& ledger, const OutdatedCheck& check);

}  // namespace ferrowind
