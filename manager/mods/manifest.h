// The game manifest: regenerated from the Content folder, the core folder's mod first.
#pragma once

#include <string>

namespace ferrowind {

class Ledger;

// Rewrites manifest.toml at `manifest_path` with one enabled entry per named mod of
// `game_path`/Content. Reports every failure as an error line.
void rebuild_manifest(Ledger& ledger, const std::string& manifest_path, const std::string& game_path);

}  // namespace ferrowind
