// Ferrowind's entry point: build the one Ledger and the shell, start up, run the menu.
#include "manager/shell/ask.h"
#include "manager/shell/ledger.h"
#include "manager/shell/menu.h"
#include "manager/shell/program.h"
#include "manager/shell/startup.h"
#include "platform/console.h"
#include "platform/paths.h"

int main() {
  platform::setup_console();
  ferrowind::Ledger ledger;
  const auto program = ferrowind::program_folder_at(platform::executable_folder());
  ferrowind::Shell shell{ledger, program, {.ca_bundle = program.SCRIPT_DIR / "cacert.pem"}};
  try {
    ferrowind::initialize(shell);
    ferrowind::run_menu(shell);
  } catch (const ferrowind::InputClosed&) {
    // Nobody is left to answer: end as if the player had quit.
  }
  return 0;
}
