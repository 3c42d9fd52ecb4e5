// Ferrowind's entry point: build the one Ledger and the shell, start up, run the menu.
#include "manager/console/ledger.h"
#include "manager/shell/menu.h"
#include "manager/shell/program.h"
#include "manager/shell/startup.h"
#include "platform/console.h"
#include "platform/paths.h"

int main() {
  platform::setup_console();
  ferrowind::Ledger ledger;
  const auto program = ferrowind::program_folder_at(platform::executable_folder());
  ferrowind::Shell shell{ledger, program, {.ca_bundle = program.folder / "cacert.pem"}};
  ferrowind::initialize(shell);
  ferrowind::run_menu(shell);
  return 0;
}
