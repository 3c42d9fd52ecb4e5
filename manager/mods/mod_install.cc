// Installing the archives staged in ModSetup: each "*.zip" entry, in listing order, is unpacked
// into the folder new mods go to (the game's Content folder unless the settings say the
// Documents mods folder) as one change (archive_install) and deleted once it has
// installed; the manifest is then rebuilt once. An archive that fails leaves Content as it was,
// is reported and kept for the player to look at, and the others still install.
#include "manager/mods/mod_install.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/mods/archive_install.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/manifest.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "platform/zip.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

// Only the lower-case suffix counts: "Mod.ZIP" is not taken.
bool is_mod_archive(std::string_view name) {
  constexpr std::string_view SUFFIX = ".zip";
  return name.size() >= SUFFIX.size() && name.substr(name.size() - SUFFIX.size()) == SUFFIX;
}

// The staging folder's archives in listing order; absent after an error line when the folder
// cannot be listed.
std::optional<std::vector<fs::path>> staged_archives(Ledger& ledger, const fs::path& folder) {
  std::vector<fs::path> archives;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (is_mod_archive(platform::to_utf8(it->path().filename()))) archives.push_back(it->path());
  }
  if (error) {
    ledger.error("Failed to list " + platform::printable(platform::to_utf8(folder)) + ": " +
                 error.message());
    return std::nullopt;
  }
  return archives;
}

enum class AfterUnpacking { delete_archive, keep_archive };

// Unpacks each archive into `target` in the order given; true when every one installed.
bool unpack_archives(Ledger& ledger, const std::vector<fs::path>& archives, const fs::path& target,
                     AfterUnpacking after) {
  bool all_installed = true;
  for (const fs::path& archive : archives) {
    const std::string name = platform::printable(platform::to_utf8(archive.filename()));
    // The archive is closed again before extract_zip_file returns, so it can be deleted.
    const auto extracted = install_archive(ledger, target, [&](const fs::path& into) {
      return platform::extract_zip_file(archive, into);
    });
    if (!extracted) {
      ledger.error("Failed to install " + name + ": " + platform::printable(extracted.reason()));
      all_installed = false;
      continue;
    }
    ledger.success("Installed " + name);
    if (after == AfterUnpacking::keep_archive) continue;
    std::error_code error;
    fs::remove(archive, error);
    if (error) ledger.error("Failed to delete " + name + ": " + error.message());
  }
  return all_installed;
}

}  // namespace

void install_mods(Ledger& ledger, const fs::path& mod_setup_folder, const GamePaths& paths) {
  const auto target = ready_install_folder(ledger, paths);
  if (!target) return;

  std::error_code error;
  if (!fs::is_directory(mod_setup_folder, error)) {
    ledger.error("No ModSetup folder found.");
    return;
  }
  const auto archives = staged_archives(ledger, mod_setup_folder);
  if (!archives) return;
  if (archives->empty()) {
    ledger.error("No .zip mods found in ModSetup folder.");
    return;
  }

  unpack_archives(ledger, *archives, *target, AfterUnpacking::delete_archive);
  rebuild_manifest(ledger, paths);
}

bool install_mod_archives(Ledger& ledger, const std::vector<fs::path>& archives,
                          const GamePaths& paths) {
  const auto target = ready_install_folder(ledger, paths);
  if (!target) return false;
  const bool installed = unpack_archives(ledger, archives, *target, AfterUnpacking::keep_archive);
  const bool rebuilt = rebuild_manifest(ledger, paths);
  return installed && rebuilt;
}

}  // namespace ferrowind
