// Ferrowind's entry point: build the one Ledger and the shell; without arguments start up and
// run the menu, with dropped archives install them, with a dropped mod list import it, else run the
// one command given.
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/selfupdate/startup_check.h"
#include "manager/shell/command_line.h"
#include "manager/shell/menu.h"
#include "manager/shell/program.h"
#include "manager/shell/startup.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace {

// Lines are never coloured when NO_COLOR is set and not empty.
bool colours_allowed() {
  const auto no_color = platform::get_env("NO_COLOR");
  return !no_color || no_color->empty();
}

}  // namespace

int main(int argc, char** argv) {
  platform::setup_console();
  platform::watch_interrupts();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  const auto program = ferrowind::program_folder_at(platform::executable_folder());
  const platform::TlsSettings tls{.ca_bundle = program.folder / "cacert.pem"};

  if (arguments.empty()) {
    ferrowind::Ledger ledger(std::cout, 60, colours_allowed());
    ferrowind::Shell shell{ledger, program, tls};
    ferrowind::initialize(shell);
    ferrowind::run_menu(shell);
    // Quitting never waits for the release check.
    if (shell.startup_check && !ferrowind::finish_startup_check(*shell.startup_check)) {
      platform::end_process_now(0);
    }
    return 0;
  }
  // Commands colour their lines only on a terminal.
  ferrowind::Ledger ledger(std::cout, 60, platform::output_is_terminal() && colours_allowed());
  ferrowind::Shell shell{ledger, program, tls};
  if (ferrowind::are_dropped_archives(arguments)) {
    return ferrowind::install_dropped_archives(shell, arguments);
  }
  if (ferrowind::is_dropped_mod_list(arguments)) {
    return ferrowind::import_dropped_mod_list(shell, arguments.front());
  }
  return ferrowind::run_command(shell, arguments);
}
