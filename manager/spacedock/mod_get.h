// Getting mods from SpaceDock by their id or their exact name: the `get` command, menu 8's
// install and the source of dependencies that the mod loader names without a link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/mods/game_layout.h"
#include "manager/spacedock/spacedock_answers.h"
#include "manager/spacedock/spacedock_client.h"
#include "platform/https.h"
#include "platform/result.h"

namespace ferrowind {

class Ledger;

// The game's mod that `id_or_name` names: a SpaceDock id (decimal digits), or a name in any
// letter case that exactly one of the game's mods has. Fails with the reason, listing what was
// found for a name no mod or several mods have.
platform::Result<SpaceDockMod> find_mod(SpaceDock& spacedock, std::string_view id_or_name);

// The version of `mod` whose friendly_version is `wanted`, or its default version without one.
// Fails naming the versions there are.
platform::Result<SpaceDockVersion> chosen_version(const SpaceDockMod& mod,
                                                  const std::optional<std::string>& wanted);

// Installs each mod named by id or name, in the version `wanted` (or its default), as
// install_spacedock_version does; an operand that cannot be got is one error line, "Could not get
// {operand} from SpaceDock: {reason}", and the others go on. When anything was installed the
// manifest is rebuilt once and the dependencies are checked, with their questions. True when
// every mod was installed and recorded.
bool get_mods(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths,
              const std::vector<std::string>& id_or_names,
              const std::optional<std::string>& wanted = std::nullopt);

// Installs `mod`'s default version as get_mods does (manifest rebuild and dependency check
// included); the success line names the folders. True when it was installed and recorded.
bool get_mod(Ledger& ledger, SpaceDock& spacedock, const GamePaths& paths, const SpaceDockMod& mod);

// Where the dependency installer finds a mod that the mod loader names without a link: the one
// mod of the game on SpaceDock with that name, its default version.
NamedModSource spacedock_named_mods(const platform::TlsSettings& tls);

}  // namespace ferrowind
