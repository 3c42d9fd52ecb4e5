// The dependency installer: asks about every missing dependency named by the mods' companion
// descriptors, downloads and unpacks the accepted ones, and rebuilds the manifest.
#pragma once

#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

// Goes through the companion descriptors of all mod folders, as they are on disk, and offers
// every dependency that is not installed; ends with a manifest rebuild unless the player
// declined a download, which ends the whole run on the spot.
void install_dependencies(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths);

}  // namespace ferrowind
