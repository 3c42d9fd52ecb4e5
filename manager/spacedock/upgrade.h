// Updating installed mods to their newer versions on SpaceDock: the `upgrade` command and menu 9,
// "Update mods".
#pragma once

#include <string>
#include <vector>

#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// Installs the newer default version of each outdated mod that `names` names (by name or folder
// name, in any letter case), or of every outdated mod when `names` is empty; each mod is one
// change (install_spacedock_version), so a failure leaves that mod as it was and the others go
// on. Then the manifest is rebuilt and the dependencies are checked, when anything was updated.
// A name of no installed mod, or of one SpaceDock does not have, is an error line; one that is up
// to date an info line. True when nothing failed.
bool upgrade_mods(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
                  const std::vector<std::string>& names);

// Menu 9: lists the outdated mods as `outdated` does, then asks once whether to update them all.
void update_mods_menu(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths);

}  // namespace ferrowind
