// Installing one version of a SpaceDock mod, for getting a mod, updating it and going back to an
// older version alike: the archive is streamed to disk and installed as one change exactly as an
// archive from ModSetup is, what it put where is recorded, and the files that an earlier version
// of the same mod installed and this one lacks are removed, unless the player changed them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/mods/companion.h"
#include "manager/spacedock/spacedock_answers.h"
#include "manager/spacedock/spacedock_client.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// What installing a version did.
struct InstalledVersion {
  std::vector<std::string> folders;  // the mod folders the archive put files in, archive order
  std::string arrived_in;            // the first member's top-level name, as dependencies say it
  bool recorded = true;              // false after an error line: the records could not be saved
};

// Installs `version` of `mod`: into the mods folder that holds the mod already (a folder its
// records name, else a mod of its name), or else where new mods go. The archive, fetched over
// https only, goes to a file beside that folder and is installed as one change (archive_install),
// every file it holds hashed on the way. Then the files that the mod's records list and this
// version lacks are removed when they are as installed, and kept with one warning line each when
// the player changed them; the records then hold this version. Prints "Downloading {name}
// {version} from SpaceDock..." first; absent, after one error line naming SpaceDock and the reason,
// when nothing was installed, the mods folder then as it was. The manifest is not rebuilt. The
// archive is held to `expected` while it arrives, as a dependency's is, and when
// `required_folder` is not empty an archive without that folder at its top is refused before
// anything is moved in.
std::optional<InstalledVersion> install_spacedock_version(Ledger& ledger, SpaceDock& spacedock,
                                                          const GamePaths& paths,
                                                          const SpaceDockMod& mod,
                                                          const SpaceDockVersion& version,
                                                          const ArchiveExpectation& expected = {},
                                                          std::string_view required_folder = {});

// "{name} {version}" escaped for the console, as the lines about a version show it.
std::string shown_version(const SpaceDockMod& mod, const SpaceDockVersion& version);

}  // namespace ferrowind
