// The commands: each parses its options, takes the stored game paths like a menu choice and
// calls the same operations, then turns their outcome into an exit status. Questions are
// answered by flag, by the player at a terminal, or declined when nobody can answer. JSON
// output goes to standard output alone; the status lines then go to standard error.
#include "manager/shell/command_line.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "manager/build_settings.h"
#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "manager/mods/dependency_check.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/installed_mods.h"
#include "manager/mods/manifest.h"
#include "manager/mods/mod_install.h"
#include "manager/mods/mod_removal.h"
#include "manager/mods/mod_switching.h"
#include "manager/mods/switched_off.h"
#include "manager/selfupdate/update_check.h"
#include "manager/selfupdate/update_install.h"
#include "manager/shell/game_launch.h"
#include "manager/shell/json_output.h"
#include "manager/shell/path_entry.h"
#include "manager/shell/path_setup.h"
#include "manager/shell/program.h"
#include "manager/shell/settings.h"
#include "manager/shell/stored_game_paths.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

constexpr std::string_view USAGE =
    "Usage: Ferrowind [COMMAND [OPTIONS]]\n"
    "Without a command the menu starts; ZIP files given alone are installed.\n"
    "\n"
    "Commands:\n"
    "  install [--yes | --no] ARCHIVE...   install mod archives, then check dependencies\n"
    "  list [--json]                       list the installed mods\n"
    "  remove NAME...                      remove mods by name\n"
    "  enable NAME...                      switch mods on again\n"
    "  disable NAME...                     switch mods off without removing them\n"
    "  check [--json]                      check dependencies without installing\n"
    "  launch                              start the game\n"
    "  paths [--detect | --game DIR --manifest FILE [--loader DIR]]\n"
    "        [--install-to content|documents]\n"
    "                                      show, detect or set the paths and where\n"
    "                                      new mods go\n"
    "  update [--check]                    check for a new release and install it\n"
    "  --help                              show this text\n"
    "  --version                           show the version\n";

int usage_error(std::string_view message) {
  std::cerr << "Ferrowind: " << message << "\n\n" << USAGE;
  std::cerr.flush();
  return EXIT_USAGE;
}

bool is_option(const std::string& argument) {
  return argument.starts_with("-");
}

// How the dependency questions of an install are answered.
enum class Answers { by_terminal, all_yes, all_no };

void set_answers(Shell& shell, Answers answers) {
  if (answers == Answers::all_yes) {
    answer_every_question("y");
  } else if (answers == Answers::all_no) {
    answer_every_question("n");
  } else if (!platform::input_is_terminal()) {
    shell.ledger.info("Standard input is not a terminal: dependency downloads are declined.");
    answer_every_question("n");
  }
}

int install_archives(Shell& shell, const std::vector<std::string>& names, Answers answers) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  std::vector<fs::path> archives;
  for (const std::string& name : names)
    archives.push_back(absolute_normal(platform::to_path(name)));
  set_answers(shell, answers);
  const bool installed = install_mod_archives(shell.ledger, archives, *paths);
  check_dependencies(shell.ledger, shell.tls, *paths);
  return installed ? EXIT_DONE : EXIT_FAILED;
}

int install_command(Shell& shell, const std::vector<std::string>& arguments) {
  Answers answers = Answers::by_terminal;
  std::vector<std::string> archives;
  for (const std::string& argument : arguments) {
    if (argument == "--yes" || argument == "--no") {
      const Answers chosen = argument == "--yes" ? Answers::all_yes : Answers::all_no;
      if (answers != Answers::by_terminal && answers != chosen) {
        return usage_error("--yes and --no exclude each other");
      }
      answers = chosen;
    } else if (is_option(argument)) {
      return usage_error("unknown option " + argument);
    } else {
      archives.push_back(argument);
    }
  }
  if (archives.empty()) return usage_error("install needs at least one archive");
  return install_archives(shell, archives, answers);
}

// The manifest's entries by id (the game knows a mod by its folder name): whether each is
// enabled. Empty when the manifest cannot be read.
std::vector<std::pair<std::string, bool>> manifest_entries(const GamePaths& paths) {
  std::vector<std::pair<std::string, bool>> entries;
  if (paths.manifest_file.empty()) return entries;
  const auto text = platform::read_file(paths.manifest_file);
  if (!text) return entries;
  std::string failure;
  const auto parsed = parse_manifest(*text, failure);
  if (!parsed) return entries;
  for (const ManifestEntry& entry : *parsed) {
    entries.emplace_back(entry.id, entry.enabled.value_or(false));
  }
  return entries;
}

int list_command(Shell& shell, bool json) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  const auto mods = all_installed_mods(shell.ledger, *paths);
  if (!mods) return EXIT_FAILED;
  const auto entries = manifest_entries(*paths);
  // A mod of the switched-off list is disabled, as the next rebuild writes it, whatever the
  // manifest says meanwhile.
  const std::vector<std::string> switched_off = load_switched_off(shell.ledger, *paths);
  std::vector<ListedMod> listed;
  for (const InstalledMod& mod : *mods) {
    ListedMod line{.name = mod.name, .folder_name = mod.folder_name, .enabled = std::nullopt};
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& pair) {
      return pair.first == mod.folder_name;
    });
    if (entry != entries.end()) line.enabled = entry->second;
    if (is_switched_off(switched_off, mod)) line.enabled = false;
    listed.push_back(std::move(line));
  }
  if (json) {
    platform::say(listed_mods_json(listed));
    return EXIT_DONE;
  }
  if (listed.empty()) shell.ledger.info("No installed mods found.");
  for (const ListedMod& mod : listed) {
    const std::string state = !mod.enabled   ? "not in manifest"
                              : *mod.enabled ? "enabled"
                                             : "disabled";
    platform::say(platform::printable(mod.name) + " (" + platform::printable(mod.folder_name) +
                  "): " + state);
  }
  return EXIT_DONE;
}

int check_command(Shell& shell, bool json) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  const auto missing =
      check_dependencies(shell.ledger, shell.tls, *paths, DependencyOffer::report_only);
  if (!missing) return EXIT_FAILED;
  if (json) platform::say(missing_dependencies_json(*missing));
  return missing->empty() ? EXIT_DONE : EXIT_FAILED;
}

int launch_command(Shell& shell) {
  const auto paths = stored_game_paths(shell);
  if (!paths) return EXIT_FAILED;
  return launch_game(shell.ledger, *paths) ? EXIT_DONE : EXIT_FAILED;
}

void show_paths(Shell& shell) {
  const Settings settings = load_settings(shell.ledger, shell.program.config_file);
  const bool documents = settings.install_location == InstallLocation::documents_mods;
  shell.ledger.block(
      {{"Manifest", platform::printable(settings.paths.manifest_path.value_or(""))},
       {"Game", platform::printable(settings.paths.game_path.value_or(""))},
       {"Mod Loader", platform::printable(settings.paths.mod_loader_path.value_or(""))},
       {"Install To", documents ? "Documents" : "Content"}});
}

// The paths given by option, checked as the path prompts check typed ones.
std::optional<PathSettings> given_paths(Ledger& ledger, const std::string& game,
                                        const std::string& manifest,
                                        const std::optional<std::string>& loader) {
  PathSettings settings;
  const fs::path manifest_file = platform::to_path(manifest);
  if (platform::to_utf8(manifest_file.filename()) != MANIFEST_FILE_NAME) {
    ledger.error("Invalid manifest path: the file must be named " +
                 std::string(MANIFEST_FILE_NAME));
    return std::nullopt;
  }
  const auto manifest_folder =
      check_entered_path(ledger, platform::to_utf8(manifest_file.parent_path()),
                         std::vector<std::string>{std::string(MANIFEST_FILE_NAME)});
  if (!manifest_folder) return std::nullopt;
  settings.manifest_path =
      platform::to_utf8(*manifest_folder / platform::to_path(MANIFEST_FILE_NAME));
  const auto game_folder =
      check_entered_path(ledger, game, std::vector<std::string>{std::string(GAME_EXECUTABLE)});
  if (!game_folder) return std::nullopt;
  settings.game_path = platform::to_utf8(*game_folder);
  if (loader) {
    const auto loader_folder = check_entered_path(ledger, *loader, mod_loader_candidates);
    if (!loader_folder) return std::nullopt;
    settings.mod_loader_path = platform::to_utf8(*loader_folder);
  }
  return settings;
}

int paths_command(Shell& shell, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    show_paths(shell);
    return EXIT_DONE;
  }
  bool detect = false;
  std::optional<std::string> game, manifest, loader, install_to;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--detect") {
      detect = true;
      continue;
    }
    std::optional<std::string>* target = option == "--game"         ? &game
                                         : option == "--manifest"   ? &manifest
                                         : option == "--loader"     ? &loader
                                         : option == "--install-to" ? &install_to
                                                                    : nullptr;
    if (target == nullptr) return usage_error("unknown option " + option);
    if (i + 1 >= arguments.size()) return usage_error(option + " needs a value");
    *target = arguments[++i];
  }
  const bool given = game || manifest || loader;
  if (detect && given) return usage_error("--detect excludes --game, --manifest and --loader");
  if (given && (!game || !manifest)) return usage_error("paths needs both --game and --manifest");
  if (install_to && *install_to != "content" && *install_to != "documents") {
    return usage_error("--install-to takes content or documents");
  }

  Ledger& ledger = shell.ledger;
  std::ostringstream unheard;
  Ledger quiet(unheard);
  Settings settings = load_settings(quiet, shell.program.config_file);
  if (detect) {
    const auto detected = detect_paths(ledger);
    if (!detected) return EXIT_FAILED;
    settings.paths = *detected;
  } else if (given) {
    const auto checked = given_paths(ledger, *game, *manifest, loader);
    if (!checked) return EXIT_FAILED;
    settings.paths = *checked;
  }
  if (install_to) {
    settings.install_location =
        *install_to == "documents" ? InstallLocation::documents_mods : InstallLocation::content;
  }
  save_paths(ledger, shell.program.config_file, settings);
  show_paths(shell);
  return EXIT_DONE;
}

int update_command(Shell& shell, bool check_only) {
  const auto release = check_for_updates(shell.ledger, shell.tls);
  if (!release) return EXIT_FAILED;
  if (check_only || !release->download_url) return EXIT_DONE;
  const bool handed_over =
      install_update(shell.ledger, shell.tls, shell.program.folder, *release->download_url);
  return handed_over ? EXIT_DONE : EXIT_FAILED;
}

// A command that takes at most the one flag `flag`: whether it was given; absent after a usage
// error.
std::optional<bool> single_flag(const std::vector<std::string>& arguments, std::string_view flag) {
  if (arguments.empty()) return false;
  if (arguments.size() == 1 && arguments[0] == flag) return true;
  return std::nullopt;
}

// The commands that change files, which wait for another run working from the program folder.
bool changes_files(const std::string& command, const std::vector<std::string>& rest) {
  if (command == "install" || command == "remove" || command == "enable" || command == "disable") {
    return true;
  }
  if (command == "paths") return !rest.empty();  // without options it only shows them
  if (command == "update") return rest.empty();  // --check only asks
  return false;
}

int dispatch(Shell& shell, const std::string& command, const std::vector<std::string>& rest) {
  if (command == "--help" || command == "-h") {
    std::cout << USAGE;
    std::cout.flush();
    return EXIT_DONE;
  }
  if (command == "--version") {
    platform::say("Ferrowind " + std::string(FERROWIND_VERSION));
    return EXIT_DONE;
  }
  if (command == "install") return install_command(shell, rest);
  if (command == "remove") {
    if (rest.empty()) return usage_error("remove needs at least one mod name");
    if (std::any_of(rest.begin(), rest.end(), is_option)) {
      return usage_error("remove takes no options");
    }
    const auto paths = stored_game_paths(shell);
    if (!paths) return EXIT_FAILED;
    return remove_mods_named(shell.ledger, *paths, rest) ? EXIT_DONE : EXIT_FAILED;
  }
  if (command == "enable" || command == "disable") {
    if (rest.empty()) return usage_error(command + " needs at least one mod name");
    if (std::any_of(rest.begin(), rest.end(), is_option)) {
      return usage_error(command + " takes no options");
    }
    const auto paths = stored_game_paths(shell);
    if (!paths) return EXIT_FAILED;
    return switch_mods_named(shell.ledger, *paths, rest, command == "enable") ? EXIT_DONE
                                                                              : EXIT_FAILED;
  }
  if (command == "paths") return paths_command(shell, rest);
  if (command == "launch") {
    if (!rest.empty()) return usage_error("launch takes no arguments");
    return launch_command(shell);
  }
  if (command == "list" || command == "check" || command == "update") {
    const auto flag = single_flag(rest, command == "update" ? "--check" : "--json");
    if (!flag) return usage_error("unknown option for " + command + ": " + rest[0]);
    if (command == "update") return update_command(shell, *flag);
    // The status lines go to standard error, so that standard output holds only the JSON.
    Ledger status_lines(std::cerr, shell.ledger.width, false);
    Shell json_shell{status_lines, shell.program, shell.tls};
    Shell& used = *flag ? json_shell : shell;
    return command == "list" ? list_command(used, *flag) : check_command(used, *flag);
  }
  return usage_error("unknown command " + command);
}

}  // namespace

bool are_dropped_archives(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  return std::all_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return platform::to_lower(argument).ends_with(".zip") &&
           platform::is_file(platform::to_path(argument));
  });
}

int run_command(Shell& shell, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage_error("no command given");
  try {
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (changes_files(arguments[0], rest)) lock_program_folder(shell);
    return dispatch(shell, arguments[0], rest);
  } catch (const InputClosed&) {
    shell.ledger.error("Input ended before a question was answered.");
    return EXIT_FAILED;
  } catch (const std::exception& failure) {
    shell.ledger.error(std::string("Unexpected error: ") + platform::printable(failure.what()));
    return EXIT_FAILED;
  }
}

int install_dropped_archives(Shell& shell, const std::vector<std::string>& archives) {
  int status = EXIT_FAILED;
  try {
    lock_program_folder(shell);
    status = install_archives(shell, archives, Answers::by_terminal);
    answer_every_question(std::nullopt);
    ask("Press Enter to close...");
  } catch (const InputClosed&) {
    // Nobody is there to press Enter.
  } catch (const std::exception& failure) {
    shell.ledger.error(std::string("Unexpected error: ") + platform::printable(failure.what()));
  }
  return status;
}

}  // namespace ferrowind
