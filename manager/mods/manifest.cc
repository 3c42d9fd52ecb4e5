// Regenerates the game manifest from the two mod locations: one enabled entry per mod folder
// whose descriptor names it, Content's in listing order and then those of the mods folder beside
// the manifest, with the core folder's entry first. The game knows a mod by its folder name, so
// that is the entry's id. The manifest is written key by key so that each entry reads `id`, then
// `enabled`.
#include "manager/mods/manifest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// The `mods` array as array-of-tables sections, or an empty array when there are none.
std::string manifest_text(const std::vector<std::string>& ids) {
  if (ids.empty()) return "mods = []\n";
  std::string text;
  for (const std::string& id : ids) {
    if (!text.empty()) text += '\n';
    text += "[[mods]]\nid = " + platform::toml_basic_string(id) + "\nenabled = true\n";
  }
  return text;
}

}  // namespace

void rebuild_manifest(Ledger& ledger, const GamePaths& paths) {
  const auto content = existing_content_folder(ledger, paths);
  if (!content) return;

  ModFolderListing listing = list_mod_folders(*content, ListedEntries::every_entry);
  std::vector<InstalledMod> mods = read_installed_mods(ledger, listing.folders);
  if (listing.failure) {
    ledger.error("Failed to list the Content folder " +
                 platform::printable(platform::to_utf8(*content)) + ": " +
                 platform::printable(*listing.failure));
    return;
  }
  const auto content_count = static_cast<std::ptrdiff_t>(listing.folders.size());
  for (const std::string& folder_name :
       add_documents_mods(ledger, paths, ListedEntries::every_entry, listing)) {
    ledger.warning("Mod folder " + platform::printable(folder_name) +
                   " is both in Content and in " +
                   platform::printable(platform::to_utf8(documents_mods_folder(paths))) +
                   "; the manifest lists the one in Content.");
  }
  const std::vector<ModFolder> added(listing.folders.begin() + content_count,
                                     listing.folders.end());
  for (InstalledMod& mod : read_installed_mods(ledger, added)) {
    mods.push_back(std::move(mod));
  }

  // Only the last core folder listed gives the core entry; other core folders are left out.
  std::optional<std::string> core;
  std::vector<std::string> ids;
  ids.reserve(mods.size());
  for (const InstalledMod& mod : mods) {
    if (mod.is_core) {
      core = mod.folder_name;
    } else {
      ids.push_back(mod.folder_name);
    }
  }
  if (core) ids.insert(ids.begin(), std::move(*core));

  if (paths.manifest_file.empty()) {
    ledger.error("Failed to write manifest.toml: the manifest path is not set.");
    return;
  }
  if (const platform::Status written =
          platform::write_file(paths.manifest_file, manifest_text(ids));
      !written) {
    ledger.error("Failed to write manifest " +
                 platform::printable(platform::to_utf8(paths.manifest_file)) + ": " +
                 platform::printable(written.reason()));
    return;
  }
  ledger.success("manifest.toml rebuilt.");
}

}  // namespace ferrowind
