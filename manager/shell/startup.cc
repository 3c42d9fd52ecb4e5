// Start-up reads as its steps: banner, release check (which runs on beside the start-up and the
// menu), own files, release notice. Everything it creates is created only when missing, so a
// second start leaves the player's files as they are.
#include "manager/shell/startup.h"

#include <string>
#include <system_error>

#include "manager/build_settings.h"
#include "manager/console/ledger.h"
#include "manager/selfupdate/startup_check.h"
#include "manager/shell/program.h"
#include "manager/shell/recovery.h"
#include "manager/shell/settings.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {

void initialize(Shell& shell) {
  Ledger& ledger = shell.ledger;
  ledger.header("Ferrowind " + std::string(FERROWIND_VERSION));
  shell.startup_check = start_startup_check(shell.tls, shell.program.release_cache_file);
  prepare_to_change_files(shell);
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
  // The notice itself comes with the first menu that its answer is in for.
}

}  // namespace ferrowind
