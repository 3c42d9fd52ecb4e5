// The program folder's files: the staging folder is joined as a path, the settings file and the
// records beside it by appending their names to the folder's text.
#include "manager/shell/program.h"

#include <string>
#include <utility>

#include "manager/console/ledger.h"
#include "manager/mods/install_records.h"
#include "manager/selfupdate/release_cache.h"
#include "manager/shell/profiles.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {

ProgramFolder program_folder_at(const std::filesystem::path& folder) {
  const std::string folder_text = platform::to_utf8(folder);
  return ProgramFolder{
      .folder = folder,
      .mod_setup_folder = folder / "ModSetup",
      .config_file = platform::to_path(platform::append_name(folder_text, "config.toml")),
      .records_file = platform::to_path(platform::append_name(folder_text, RECORDS_FILE_NAME)),
      .profiles_folder =
          platform::to_path(platform::append_name(folder_text, PROFILES_FOLDER_NAME)),
      .release_cache_file =
          platform::to_path(platform::append_name(folder_text, RELEASE_CACHE_FILE_NAME)),
  };
}

void lock_program_folder(Shell& shell) {
  if (shell.folder_lock) return;
  const std::string folder = platform::printable(platform::to_utf8(shell.program.folder));
  auto lock = platform::FolderLock::acquire(shell.program.folder, [&] {
    shell.ledger.info("Another Ferrowind or Swapwick is running from " + folder +
                      "; waiting for it to end...");
  });
  if (!lock) {
    shell.ledger.warning("Could not lock the program folder: " +
                         platform::printable(lock.reason()));
    return;
  }
  shell.folder_lock = std::move(*lock);
}

}  // namespace ferrowind
