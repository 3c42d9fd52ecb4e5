// Start-up reads as its steps: banner, own files, release notice. Everything it creates is
// created only when missing, so a second start leaves the player's files as they are.
#include "manager/shell/startup.h"

#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "manager/build_settings.h"
#include "manager/console/ledger.h"
#include "manager/mods/archive_install.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/selfupdate/update_check.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/transaction.h"
#include "platform/unicode.h"
#include "platform/update_handover.h"

namespace ferrowind {
namespace {

// Changes that a killed run left half done are finished before anything else: an update of
// the program folder (Swapwick's), then an install into the Content folder or the Documents mods
// folder.
void finish_interrupted_changes(Shell& shell) {
  // Nothing of this run has been written yet: every temporary file is a killed run's.
  const auto started = std::filesystem::file_time_type::clock::now();
  Ledger& ledger = shell.ledger;
  (void)platform::remove_stray_temporaries(shell.program.config_file, started);
  const std::filesystem::path& program = shell.program.folder;
  const auto update = platform::finish_interrupted_change(
      program, program / platform::to_path(platform::UPDATE_WORK_FOLDER));
  if (!update) {
    ledger.error("Could not finish the interrupted update: " +
                 platform::printable(update.reason()));
  } else if (*update) {
    ledger.info((*update)->completed ? "Finished the interrupted update of Ferrowind."
                                     : "Undid the interrupted update of Ferrowind.");
  }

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
    finish_interrupted_install(ledger, mods);
    remove_stray_descriptor_temporaries(mods, started);
  }
}

}  // namespace

void initialize(Shell& shell) {
  Ledger& ledger = shell.ledger;
  ledger.header("Ferrowind " + std::string(FERROWIND_VERSION));
  lock_program_folder(shell);
  finish_interrupted_changes(shell);
  ledger.info("Checking required folders and config files...");

  std::error_code error;
  if (!std::filesystem::exists(shell.program.config_file, error)) {
    write_default_config(ledger, shell.program.config_file);
  }
  if (!std::filesystem::exists(shell.program.mod_setup_folder, error)) {
    std::filesystem::create_directory(shell.program.mod_setup_folder, error);
    if (error) {
      ledger.error("Could not create " + platform::to_utf8(shell.program.mod_setup_folder) + ": " +
                   error.message());
    }
  }
  ledger.success("Initialization complete.");

  show_update_notice(ledger, shell.tls);
}

}  // namespace ferrowind
