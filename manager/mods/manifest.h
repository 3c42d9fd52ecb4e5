// The game manifest: regenerated from the Content folder, the core folder's mod first.
#pragma once

namespace ferrowind {

class Ledger;
struct GamePaths;

// Rewrites the manifest file of `paths` with one enabled entry per named mod of the Content
// folder. Reports every failure as an error line.
void rebuild_manifest(Ledger& ledger, const GamePaths& paths);

}  // namespace ferrowind
