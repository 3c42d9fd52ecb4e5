// Processes on POSIX systems: posix_spawn for starting programs, /proc for the process list.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

// Started programs are never waited for; ignoring SIGCHLD lets the system reap them, so none
// lingers as a zombie while we run.
void reap_children_automatically() {
  static const bool done = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    return true;
  }();
  (void)done;
}

std::string system_reason(int error_number) {
  return std::generic_category().message(error_number);
}

}  // namespace

Status start_program(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& working_folder) {
  reap_children_automatically();
  // Whatever we printed must reach the console before anything the child prints.
  std::cout.flush();

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard input, output and error go to the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  }
  // The child starts with default signal handling, SIGCHLD and SIGPIPE included.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  const int error =
      posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Failure{system_reason(error)};
  return success();
}

Result<std::vector<std::string>> running_executables() {
  std::error_code error;
  std::filesystem::directory_iterator proc("/proc", error);
  if (error) return Failure{"cannot list /proc: " + error.message()};

  const std::string self = std::to_string(getpid());
  std::vector<std::string> names;
  for (const auto& entry : proc) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
      continue;
    }
    // A process that has ended but that its parent has not yet reaped (a zombie) is no longer
    // running: the state letter follows the command name's closing parenthesis in "stat".
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat;
    std::getline(stat_file, stat);
    const auto name_end = stat.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < stat.size() &&
        (stat[name_end + 2] == 'Z' || stat[name_end + 2] == 'X')) {
      continue;
    }
    // The executable's own file name, when we may inspect the process, and the kernel's
    // command name (the first 15 bytes of the name it was started by; for a script, the
    // script's name rather than its interpreter's).
    std::error_code link_error;
    auto executable = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (!link_error) {
      std::string name = executable.filename().string();
      constexpr std::string_view DELETED = " (deleted)";
      if (name.ends_with(DELETED)) name.resize(name.size() - DELETED.size());
      names.push_back(name);
    }
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (comm && std::getline(comm, command) && !command.empty() &&
        (names.empty() || names.back() != command)) {
      names.push_back(command);
    }
  }
  return names;
}

void sleep_seconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace platform
