// The metadata display: every mod's companion descriptor metadata, folder by folder.
#pragma once

namespace ferrowind {

class Ledger;
struct GamePaths;

void show_metadata(Ledger& ledger, const GamePaths& paths);

}  // namespace ferrowind
