// Removing installed mods: lists the named mod folders of Content (the core folder never) by
// number, deletes the folder the player picks and rebuilds the manifest, until the player quits
// or nothing is left. Each pass lists Content and reads every descriptor anew.
#include "manager/mods/mod_removal.h"
#include "manager/mods/content_folder.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "manager/mods/manifest.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/shell/ask.h"
#include "manager/shell/ledger.h"
#include "manager/shell/program.h"
#include "platform/entries.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

struct InstalledMod {
  fs::path folder;
  std::string name;
};

// The removal list: every entry of Content in listing order, but the core folder, that holds a
// descriptor with a name. Absent after an error line when Content cannot be listed.
std::optional<std::vector<InstalledMod>> removable_mods(Ledger& ledger, const fs::path& content) {
  std::vector<InstalledMod> mods;
  std::error_code error;
  fs::directory_iterator it(content, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::path folder = it->path();
    if (platform::to_lower(platform::to_utf8(folder.filename())) == "core") continue;
    const fs::path descriptor = folder / platform::to_path(MOD_DESCRIPTOR);
    std::error_code exists_error;
    if (!fs::exists(descriptor, exists_error)) continue;
    auto name = read_mod_name(descriptor, ledger);
    if (!name || name->empty()) continue;
    mods.push_back({folder, std::move(*name)});
  }
  if (error) {
    ledger.error("Failed to list " + platform::to_utf8(content) + ": " + error.message());
    return std::nullopt;
  }
  return mods;
}

// The list position the answer picks, or absent. The answer is taken as typed: decimal digits
// of any script and nothing else.
std::optional<std::size_t> chosen_position(const std::string& answer, std::size_t count) {
  const auto number = platform::decimal_number(answer);
  if (!number || *number < 1 || *number > count) return std::nullopt;
  return static_cast<std::size_t>(*number - 1);
}

}  // namespace

void manage_mods(Ledger& ledger, const std::string& manifest_path, const std::string& game_path) {
  for (;;) {
    const auto content = existing_content_folder(ledger, game_path);
    if (!content) return;
    const auto mods = removable_mods(ledger, *content);
    if (!mods) return;
    if (mods->empty()) {
      ledger.error("No installed mods found.");
      return;
    }

    ledger.heading("Installed Mods");
    Ledger::Entries entries;
    for (std::size_t i = 0; i < mods->size(); ++i) {
      const InstalledMod& mod = (*mods)[i];
      entries.emplace_back(std::to_string(i + 1),
                           mod.name + " (" + platform::to_utf8(mod.folder.filename()) + ")");
    }
    ledger.block(entries);

    const std::string answer = ask("Enter number to delete, or 'q' to quit: ");
    if (answer == "q" || answer == "Q") return;
    const auto position = chosen_position(answer, mods->size());
    if (!position) {
      ledger.error("Invalid choice.");
      continue;
    }

    const InstalledMod& chosen = (*mods)[*position];
    // A linked mod folder loses the link only; what it points to stays.
    if (auto removed = platform::remove_tree(chosen.folder); !removed) {
      ledger.error("Failed to delete " + chosen.name + ": " + removed.reason());
    } else {
      ledger.success("Deleted " + chosen.name);
    }
    // Also after a partial deletion: the manifest then matches what is left on disk.
    rebuild_manifest(ledger, manifest_path, game_path);
  }
}

}  // namespace ferrowind
