// The command line: one table of commands drives the usage text, which commands wait for the
// program folder's lock and finish a killed run's changes first, and the dispatch. Each
// command's body lives with its capability (commands.h); this file only finds the row and runs
// it under the one handler for failures.
#include "manager/shell/command_line.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "manager/build_settings.h"
#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/selfupdate/update_install.h"
#include "manager/shell/commands.h"
#include "manager/shell/mod_lists.h"
#include "manager/shell/program.h"
#include "manager/shell/recovery.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

bool always(const CommandArgs&) {
  return true;
}
bool never(const CommandArgs&) {
  return false;
}
bool with_options(const CommandArgs& arguments) {
  return !arguments.empty();
}
bool without_check(const CommandArgs& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--check") == arguments.end();
}
bool changing_profiles(const CommandArgs& arguments) {
  return std::find(arguments.begin(), arguments.end(), "list") == arguments.end();
}

struct Command {
  std::string_view name;
  std::string_view usage;  // its lines of the usage text, aligned with the others
  // Whether this run changes files, and so waits for another run from the program folder and
  // finishes what a killed run left half done before it starts (prepare_to_change_files).
  bool (*changes_files)(const CommandArgs& arguments);
  int (*run)(Shell& shell, const CommandArgs& arguments);
};

constexpr std::array COMMANDS = {
    Command{"install",
            "  install [--yes | --no] ARCHIVE...   install mod archives, then check dependencies\n",
            always, install_command},
    Command{"list", "  list [--json]                       list the installed mods\n", never,
            list_command},
    Command{"remove", "  remove NAME...                      remove mods by folder name or name\n",
            always, remove_command},
    Command{"enable", "  enable NAME...                      switch mods on again\n", always,
            enable_command},
    Command{"disable",
            "  disable NAME...                     switch mods off without removing them\n", always,
            disable_command},
    Command{"check",
            "  check [--json]                      check dependencies without installing\n", never,
            check_command},
    Command{"launch", "  launch                              start the game\n", never,
            launch_command},
    Command{"paths",
            "  paths [--detect | --game DIR --manifest FILE [--loader DIR]]\n"
            "        [--install-to content|documents]\n"
            "                                      show, detect or set the paths and where\n"
            "                                      new mods go\n",
            with_options, paths_command},
    Command{"search", "  search TEXT... [--json]             find mods on SpaceDock\n", never,
            search_command},
    Command{"get",
            "  get [--yes | --no] [--version V] ID|NAME...\n"
            "                                      install mods from SpaceDock by id or name\n",
            always, get_command},
    Command{"outdated",
            "  outdated [--json]                   list mods with newer versions on SpaceDock\n",
            never, outdated_command},
    Command{"upgrade",
            "  upgrade [--yes | --no] NAME... | --all\n"
            "                                      install the newer versions from SpaceDock\n",
            always, upgrade_command},
    Command{"export",
            "  export [FILE]                       write the mod list (to standard output\n"
            "                                      without FILE)\n",
            never, export_command},
    Command{"import",
            "  import FILE [--yes | --no] [--exact]\n"
            "                                      make the game's mods match a mod list\n",
            always, import_command},
    Command{"profile",
            "  profile save|use|delete NAME | profile list [--yes | --no]\n"
            "                                      keep, use and delete named mod lists\n",
            changing_profiles, profile_command},
    Command{"update",
            "  update [--check]                    check for a new release and install it\n",
            without_check, update_command},
};

constexpr std::string_view USAGE_HEAD =
    "Usage: Ferrowind [COMMAND [OPTIONS]]\n"
    "Without a command the menu starts; ZIP files given alone are installed, and a\n"
    "mod list (*.ferrowind.toml) given alone is imported.\n"
    "\n"
    "Commands:\n";
constexpr std::string_view USAGE_TAIL =
    "  --help                              show this text\n"
    "  --version                           show the version and how updates are checked\n"
    "  --licenses                          show the licenses of the libraries inside\n";

bool is_zip_file(const std::string& argument) {
  return platform::to_lower(argument).ends_with(".zip") &&
         platform::is_file(platform::to_path(argument));
}

// Files dropped on the program (or opened with it) that are not all ZIP files: the usage error,
// and on a console, which may be a window of its own that closes with the program, a wait for
// Enter so that the player can read it.
int refuse_dropped_files(const std::string& first, const CommandArgs& rest) {
  std::string not_zip = first;
  if (is_zip_file(first)) not_zip = *std::find_if_not(rest.begin(), rest.end(), is_zip_file);
  const int status = usage_error("only ZIP files can be installed; not one: " + not_zip);
  if (platform::input_is_terminal()) {
    try {
      ask("Press Enter to close...");
    } catch (const InputClosed&) {
      // Nobody is there to press Enter.
    }
  }
  return status;
}

int dispatch(Shell& shell, const std::string& name, const CommandArgs& rest) {
  if (name == "--help" || name == "-h") {
    std::cout << usage_text();
    std::cout.flush();
    return EXIT_DONE;
  }
  if (name == "--version") {
    platform::say("Ferrowind " + std::string(FERROWIND_VERSION));
    platform::say(update_signing_note());
    return EXIT_DONE;
  }
  if (name == "--licenses") return licenses_command(shell, rest);
  const auto command = std::find_if(COMMANDS.begin(), COMMANDS.end(),
                                    [&](const Command& row) { return row.name == name; });
  if (command == COMMANDS.end() && platform::is_file(platform::to_path(name))) {
    return refuse_dropped_files(name, rest);
  }
  if (command == COMMANDS.end()) return usage_error("unknown command " + name);
  if (command->changes_files(rest)) prepare_to_change_files(shell);
  return command->run(shell, rest);
}

}  // namespace

std::string usage_text() {
  std::string text(USAGE_HEAD);
  for (const Command& command : COMMANDS) text += command.usage;
  text += USAGE_TAIL;
  return text;
}

bool is_dropped_mod_list(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && is_mod_list_file_name(arguments.front()) &&
         platform::is_file(platform::to_path(arguments.front()));
}

bool are_dropped_archives(const std::vector<std::string>& arguments) {
  return !arguments.empty() && std::all_of(arguments.begin(), arguments.end(), is_zip_file);
}

int run_command(Shell& shell, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage_error("no command given");
  try {
    return dispatch(shell, arguments[0], CommandArgs(arguments.begin() + 1, arguments.end()));
  } catch (const InputClosed&) {
    shell.ledger.error("Input ended before a question was answered.");
    return EXIT_FAILED;
  } catch (const std::exception& failure) {
    shell.ledger.error(std::string("Unexpected error: ") + platform::printable(failure.what()));
    return EXIT_FAILED;
  }
}

namespace {

// Files dropped on the program: the work, then the window stays open until Enter, since the
// console it was given closes with the program.
int run_for_dropped_files(Shell& shell, const std::function<int()>& work) {
  int status = EXIT_FAILED;
  try {
    prepare_to_change_files(shell);
    status = work();
    answer_every_question(std::nullopt);
    ask("Press Enter to close...");
  } catch (const InputClosed&) {
    // Nobody is there to press Enter.
  } catch (const std::exception& failure) {
    shell.ledger.error(std::string("Unexpected error: ") + platform::printable(failure.what()));
  }
  return status;
}

}  // namespace

int install_dropped_archives(Shell& shell, const std::vector<std::string>& archives) {
  return run_for_dropped_files(
      shell, [&] { return install_archives(shell, archives, Answers::by_terminal); });
}

int import_dropped_mod_list(Shell& shell, const std::string& file) {
  return run_for_dropped_files(shell, [&] {
    return import_mod_list_file(shell, platform::to_path(file), file, false) ? EXIT_DONE
                                                                             : EXIT_FAILED;
  });
}

}  // namespace ferrowind
