// Installing the mod archives staged in ModSetup into the game's Content folder.
#pragma once

#include <filesystem>
#include <vector>

namespace ferrowind {

class Ledger;
struct GamePaths;

// Unpacks every "*.zip" entry of `mod_setup_folder` into the folder new mods go to
// (ready_install_folder: Content, or the Documents mods folder when so set; created when missing),
// deletes each archive that installed, then rebuilds the manifest once when there were archives. An
// archive that fails is reported on an error line and kept; the others still install.
void install_mods(Ledger& ledger, const std::filesystem::path& mod_setup_folder,
                  const GamePaths& paths);

// Unpacks the given archives, wherever they are, into that folder the same way and
// leaves them where they are; then rebuilds the manifest once. True when every archive installed
// and the manifest was rebuilt.
bool install_mod_archives(Ledger& ledger, const std::vector<std::filesystem::path>& archives,
                          const GamePaths& paths);

}  // namespace ferrowind
