// The search and menu 8. What is installed is told by the records first (the mod Ferrowind
// installed into a folder), then by the mods' names, as `outdated` matches mods without a record.
#include "manager/spacedock/find_mods.h"

#include <sstream>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/install_records.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/spacedock/mod_get.h"
#include "manager/spacedock/spacedock_install.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// The folder `mod` is installed in, if any.
std::optional<std::string> installed_folder(const SpaceDockMod& mod,
                                            const std::vector<InstalledMod>& installed,
                                            const Records& records) {
  for (const InstalledMod& folder : installed) {
    const ModRecord* record = find_record(records, folder.folder_name);
    if (record != nullptr && record->spacedock_mod == mod.id) return folder.folder_name;
  }
  for (const InstalledMod& folder : installed) {
    if (!folder.is_core && find_record(records, folder.folder_name) == nullptr &&
        same_mod_name(folder.name, mod.name)) {
      return folder.folder_name;
    }
  }
  return std::nullopt;
}

// "Name 1.0 by Author", escaped.
std::string name_version_author(const SpaceDockMod& mod) {
  std::string text = shown_version(mod, default_version(mod));
  if (!mod.author.empty()) text += " by " + platform::printable(mod.author);
  return text;
}

}  // namespace

std::optional<FoundMods> find_mods(Ledger& ledger, SpaceDock& spacedock, const GamePaths& paths,
                                   std::string_view text) {
  auto searched = search_game_mods(spacedock, text);
  if (!searched) {
    ledger.error("Could not search SpaceDock: " + platform::printable(searched.reason()));
    return std::nullopt;
  }
  // What is wrong with the descriptors is not the search's business.
  std::ostringstream unheard;
  Ledger quiet(unheard);
  const std::vector<InstalledMod> installed =
      all_installed_mods(quiet, paths, DescriptorCleaning::read_only)
          .value_or(std::vector<InstalledMod>{});
  Records records;
  if (!paths.records_file.empty()) records = load_records(ledger, paths.records_file);
  FoundMods found;
  found.more = searched->more;
  for (SpaceDockMod& mod : searched->mods) {
    std::optional<std::string> folder = installed_folder(mod, installed, records);
    found.mods.push_back({std::move(mod), std::move(folder)});
  }
  return found;
}

std::string found_mod_lines(const FoundMod& found) {
  const SpaceDockMod& mod = found.mod;
  const std::string& game_version = default_version(mod).game_version;
  std::string text = name_version_author(mod) + ": id " + std::to_string(mod.id) + ", " +
                     std::to_string(mod.downloads) + " downloads";
  if (!game_version.empty()) text += ", for game " + platform::printable(game_version);
  if (found.installed_folder)
    text += ", installed in " + platform::printable(*found.installed_folder);
  if (!mod.short_description.empty()) text += "\n  " + platform::printable(mod.short_description);
  return text;
}

void show_found_count(Ledger& ledger, const FoundMods& found, std::string_view text) {
  if (found.mods.empty()) {
    ledger.info("No " + std::string(GAME_NAME) + " mods on SpaceDock match '" +
                platform::printable(text) + "'.");
  } else if (found.more) {
    ledger.info("SpaceDock found more; only the first " + std::to_string(found.mods.size()) +
                " are listed.");
  }
}

void find_mods_menu(Ledger& ledger, const platform::TlsSettings& tls, const GamePaths& paths) {
  const std::string text = ask("Search SpaceDock for: ");
  if (text.empty()) return;
  SpaceDock asked = spacedock(tls);
  const auto found = find_mods(ledger, asked, paths, text);
  if (!found) return;
  if (found->mods.empty() || found->more) show_found_count(ledger, *found, text);
  if (found->mods.empty()) return;
  std::vector<std::string> labels;
  for (const FoundMod& mod : found->mods) {
    std::string label =
        name_version_author(mod.mod) + ", " + std::to_string(mod.mod.downloads) + " downloads";
    if (mod.installed_folder)
      label += ", installed in " + platform::printable(*mod.installed_folder);
    labels.push_back(std::move(label));
  }
  while (true) {
    const ListChoice choice = choose_from_list(ledger, "Mods on SpaceDock", labels,
                                               "Enter number to install, or 'q' to return: ");
    if (choice.quit) return;
    if (!choice.position) continue;
    get_mod(ledger, asked, paths, found->mods[*choice.position].mod);
    return;
  }
}

}  // namespace ferrowind
