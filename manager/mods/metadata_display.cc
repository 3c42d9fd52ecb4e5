// The metadata display: reads every mod folder's ferrowind.toml through the descriptor cleaning
// and shows its metadata table as display keys and value forms. Like the dependency check it
// starts with the installed-mod index, so it cleans every mod descriptor too, and it goes
// through the dependency lists, so a descriptor fails here as it would there. A failure in one
// folder is reported and the next folder is read.
#include "manager/mods/metadata_display.h"

#include <string>

#include "manager/console/ledger.h"
#include "manager/mods/companion.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/value_format.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

void show_folder_metadata(Ledger& ledger, const ModFolder& folder,
                          const std::filesystem::path& descriptor) {
  const auto document =
      read_companion_for_check(ledger, descriptor, [](const DependencyEntry&) { return true; });
  if (!document) return;

  Ledger::Entries shown;
  if (const platform::TomlValue* metadata = platform::find(*document, "metadata")) {
    if (const auto* table = metadata->get_if<platform::TomlTable>()) {
      shown = metadata_entries(*table);
    } else {
      ledger.error("TOML key 'metadata' in " + platform::printable(platform::to_utf8(descriptor)) +
                   " is expected to be a table ({...}), but found type " +
                   std::string(type_name(*metadata)) + ". Skipping metadata display for this mod.");
    }
  }
  ledger.heading("Metadata for " + platform::printable(folder.folder_name));
  ledger.block(shown);
}

}  // namespace

void show_metadata(Ledger& ledger, const GamePaths& paths) {
  const auto pass = start_companion_pass(ledger, paths);
  if (!pass) return;
  for (const ModFolder& folder : pass->folders) {
    if (const auto descriptor = existing_descriptor(folder, FERROWIND_FILE)) {
      show_folder_metadata(ledger, folder, *descriptor);
    }
  }
}

}  // namespace ferrowind
