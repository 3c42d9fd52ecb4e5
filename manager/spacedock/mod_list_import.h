// Making a game match a mod list: the plan is shown, asked about once, and carried out; missing
// mods come from SpaceDock (the listed version) or their link, each installed as one change, and
// the switches are set as the list says, with one manifest rebuild at the end.
#pragma once

#include <string_view>

#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;
struct ReadModList;

// Reports the list's problems entry by entry ("Mod list entry 3 (Folder): {reason}"), prints the
// plan (plan_import), asks "Make these changes? (y/n): " and, on a yes, fetches and installs the
// missing mods and those installed in another version (each held to the list's sha256 and size
// while it arrives, and refused whole when it does not bring the listed folder), then sets every
// listed mod's switch, and with `exact` switches off the installed mods the list does not name
// (never removing one), rebuilding the manifest once. True when the game matches the list: no
// problem, nothing that could not be done or failed, and the changes made (or none needed).
bool import_mod_list(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
                     const ReadModList& list, std::string_view shown_file, bool exact);

}  // namespace ferrowind
