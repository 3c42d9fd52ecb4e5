// Matching the switched-off list against installed mods, and reading and writing it through the
// store that the game paths carry.
#include "manager/mods/switched_off.h"

#include <algorithm>

#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "platform/unicode.h"

namespace ferrowind {

bool names_mod(const std::string& entry, const InstalledMod& mod) {
  const std::string lowered = platform::to_lower(entry);
  return lowered == platform::to_lower(mod.name) || lowered == platform::to_lower(mod.folder_name);
}

bool is_switched_off(const std::vector<std::string>& switched_off, const InstalledMod& mod) {
  if (mod.is_core) return false;
  return std::any_of(switched_off.begin(), switched_off.end(),
                     [&](const std::string& entry) { return names_mod(entry, mod); });
}

std::vector<std::string> load_switched_off(Ledger& ledger, const GamePaths& paths) {
  if (!paths.switched_off.load) return {};
  return paths.switched_off.load(ledger);
}

bool save_switched_off(Ledger& ledger, const GamePaths& paths,
                       const std::vector<std::string>& switched_off) {
  if (!paths.switched_off.save) return true;
  return paths.switched_off.save(ledger, switched_off);
}

void forget_switched_off(Ledger& ledger, const GamePaths& paths, const InstalledMod& mod) {
  std::vector<std::string> switched_off = load_switched_off(ledger, paths);
  const auto dropped =
      std::erase_if(switched_off, [&](const std::string& entry) { return names_mod(entry, mod); });
  if (dropped > 0) save_switched_off(ledger, paths, switched_off);
}

}  // namespace ferrowind
