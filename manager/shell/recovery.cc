// Finishing what a killed run left half done, under the program folder's lock so that another
// run's work in progress is never taken for a killed run's. Runs before anything else of a run
// that changes files: a command must never work on a half-moved install.
#include "manager/shell/recovery.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "manager/console/finished_change.h"
#include "manager/console/ledger.h"
#include "manager/mods/archive_install.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/transaction.h"
#include "platform/unicode.h"
#include "platform/update_handover.h"

namespace ferrowind {
namespace {

void finish_interrupted_update(Ledger& ledger, const std::filesystem::path& program) {
  const auto update = platform::finish_interrupted_change(
      program, program / platform::to_path(platform::UPDATE_WORK_FOLDER));
  if (!update) {
    ledger.error("Could not finish the interrupted update: " +
                 platform::printable(update.reason()));
    return;
  }
  if (!*update) return;
  if ((*update)->ending == platform::Ending::completed) {
    ledger.info("Finished the interrupted update of Ferrowind.");
  } else if ((*update)->ending == platform::Ending::undone) {
    ledger.info("Undid the interrupted update of Ferrowind.");
  }
  report_left_as_found(ledger, **update, "the interrupted update of Ferrowind");
}

}  // namespace

void prepare_to_change_files(Shell& shell) {
  lock_program_folder(shell);
  // Nothing of this run has been written yet: every temporary file is a killed run's.
  const auto started = std::filesystem::file_time_type::clock::now();
  Ledger& ledger = shell.ledger;
  (void)platform::remove_stray_temporaries(shell.program.config_file, started);
  finish_interrupted_update(ledger, shell.program.folder);

  // The settings are read quietly here: what is wrong with them is said when a choice needs them.
  std::ostringstream unheard;
  Ledger quiet(unheard);
  const PathSettings settings = load_paths(quiet, shell.program.config_file);
  if (settings.manifest_path && !settings.manifest_path->empty()) {
    const auto manifest = platform::to_path(*settings.manifest_path);
    (void)platform::remove_stray_temporaries(manifest, started);
    (void)platform::remove_stray_temporaries(manifest_backup_file(manifest), started);
  }
  // Then installs into either mods folder, and the descriptor rewrites of their mods.
  GamePaths paths;
  paths.manifest_file = platform::to_path(settings.manifest_path.value_or(""));
  std::vector<std::filesystem::path> mods_folders;
  if (settings.game_path && !settings.game_path->empty()) {
    paths.game_folder = platform::to_path(*settings.game_path);
    mods_folders.push_back(content_folder(paths));
  }
  if (!paths.manifest_file.empty()) mods_folders.push_back(documents_mods_folder(paths));
  for (const std::filesystem::path& mods : mods_folders) {
    remove_stray_download(mods);
    if (auto finished = finish_interrupted_install(ledger, mods); !finished) {
      ledger.error("Could not finish an interrupted install in " +
                   platform::printable(platform::to_utf8(mods)) + ": " +
                   platform::printable(finished.reason()));
    }
    remove_stray_descriptor_temporaries(mods, started);
  }
}

}  // namespace ferrowind
