// The update applier's steps. The copy over the install folder is all or nothing: each item it
// replaces is first moved into a backup folder beside the install's own files (a rename on the
// same volume, so it cannot half-happen), and a journal of every move and every new item lets
// a failed copy put the previous version back exactly as it was.
#include "applier/applier.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/transaction.h"
#include "platform/tree_walk.h"
#include "platform/unicode.h"
#include "platform/update_handover.h"

namespace fs = std::filesystem;

namespace swapwick {
namespace {

using platform::equal_ignoring_ascii_case;
using platform::say;

// Seconds as a person writes them: 30 rather than 30.000000, 0.5 as 0.5.
std::string seconds_text(double seconds) {
  if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e15) {
    return std::to_string(static_cast<long long>(seconds));
  }
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
  return std::string(buffer, end);
}

platform::Failure failure_of(const std::error_code& error) {
  return {error.message()};
}

// Copies the walk of `src_folder` into `staging`, laid out as it is to stand in `dest_folder`;
// our own executable is left out. On the first failure prints it, naming the place in the
// install folder that the item was for, and returns false.
bool stage_tree(const fs::path& src_folder, const fs::path& dest_folder, const fs::path& staging) {
  const std::string applier_name = applier_executable_name();
  platform::TreeWalk walk(src_folder);
  while (auto listing = walk.next()) {
    const fs::path relative = listing->folder.lexically_relative(src_folder);
    const bool root = relative.empty() || relative == ".";
    const fs::path staged_folder = root ? staging : staging / relative;
    const fs::path folder = root ? dest_folder : dest_folder / relative;
    std::error_code error;
    fs::create_directories(staged_folder, error);
    if (error) {
      say("ERROR: Failed to create folder " + platform::printable(platform::to_utf8(folder)) +
          ": " + error.message());
      return false;
    }
    for (const fs::path& name : listing->files) {
      if (platform::equal_ignoring_ascii_case(platform::to_utf8(name), applier_name)) continue;
      const fs::path source = listing->folder / name;
      if (auto copied = platform::copy_file(source, staged_folder / name); !copied) {
        say("ERROR: Failed to copy " + platform::printable(platform::to_utf8(source)) + " to " +
            platform::printable(platform::to_utf8(folder / name)) + ": " +
            platform::printable(copied.reason()));
        return false;
      }
    }
  }
  return true;
}

// Removes the extract folder; a missing one is a failure too, as there was nothing to clean.
// Only a real folder is removed: a link in its place is not a folder.
platform::Status remove_folder_tree(const fs::path& folder) {
  const auto kind = platform::examine_entry(folder);
  if (!kind) return platform::Failure{kind.reason()};
  switch (*kind) {
    case platform::EntryKind::folder:
      return platform::remove_tree(folder);
    case platform::EntryKind::missing:
      return failure_of(std::make_error_code(std::errc::no_such_file_or_directory));
    default:
      return failure_of(std::make_error_code(std::errc::not_a_directory));
  }
}

// Starts the manager again when its executable is in the install folder; `launched` is the
// line that follows a successful start.
void start_manager(const fs::path& install_folder, std::string_view launched) {
  const std::string manager = manager_executable_name();
  const fs::path executable = install_folder / platform::to_path(manager);
  std::error_code error;
  if (!fs::exists(executable, error)) {
    say("ERROR: " + manager + " not found in install folder!");
    return;
  }
  say("Starting Ferrowind from: " + platform::to_utf8(executable));
  fs::path working_folder = fs::current_path(error);
  if (error) working_folder.clear();  // the child then simply shares ours
  if (auto started = platform::start_program(executable, {}, working_folder); !started) {
    say("ERROR: Failed to launch Ferrowind: " + started.reason());
    return;
  }
  say(launched);
}

}  // namespace

fs::path update_work_folder(const fs::path& install_folder) {
  return install_folder / platform::to_path(platform::UPDATE_WORK_FOLDER);
}

std::string manager_executable_name() {
  return platform::executable_name("Ferrowind");
}

std::string applier_executable_name() {
  return platform::executable_name("Swapwick");
}

bool is_process_running(std::string_view name) {
  const auto running = platform::running_executables();
  if (!running) return false;
  for (const std::string& executable : *running) {
    if (equal_ignoring_ascii_case(executable, name)) return true;
  }
  return false;
}

void wait_for_process_exit(std::string_view name, double check_interval, double timeout) {
  const auto start = std::chrono::steady_clock::now();
  while (is_process_running(name)) {
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    if (waited.count() > timeout) {
      say("Warning: " + std::string(name) + " did not exit after " + seconds_text(timeout) +
          "s, continuing anyway.");
      return;
    }
    platform::sleep_seconds(check_interval);
  }
}

fs::path find_update_root(const fs::path& temp_folder) {
  const std::string manager = manager_executable_name();
  platform::TreeWalk walk(temp_folder);
  while (auto listing = walk.next()) {
    for (const fs::path& name : listing->files) {
      if (equal_ignoring_ascii_case(platform::to_utf8(name), manager)) return listing->folder;
    }
  }
  return temp_folder;
}

bool finish_interrupted_update(const fs::path& install_folder) {
  const auto finished =
      platform::finish_interrupted_change(install_folder, update_work_folder(install_folder));
  if (!finished) {
    say("ERROR: Could not finish the interrupted update: " +
        platform::printable(finished.reason()));
    return false;
  }
  if (!*finished) return true;
  const platform::FinishedChange& change = **finished;
  const std::string folder = platform::printable(platform::to_utf8(install_folder));
  switch (change.ending) {
    case platform::Ending::completed:
      say("Finished the interrupted update of " + folder + ".");
      break;
    case platform::Ending::undone:
      say("Undid the interrupted update of " + folder + ".");
      break;
    case platform::Ending::set_aside:
      say("Warning: Did not finish the interrupted update of " + folder + ": " +
          platform::printable(change.damage) + ". Its work folder was renamed to " +
          platform::printable(platform::to_utf8(change.set_aside_as)) +
          ", and nothing else was changed.");
      break;
  }
  if (!change.skipped.empty()) {
    std::string named;
    for (const std::string& path : change.skipped) {
      named += (named.empty() ? "" : ", ") + platform::printable(path);
    }
    say("Warning: Left as found, as they changed after the interruption: " + named + ".");
  }
  return true;
}

bool copy_update(const fs::path& src_folder, const fs::path& dest_folder) {
  std::error_code error;
  fs::create_directories(dest_folder, error);
  if (error) {
    say("ERROR: Failed to create folder " + platform::to_utf8(dest_folder) + ": " +
        error.message());
    return false;
  }
  if (!finish_interrupted_update(dest_folder)) return false;
  auto change = platform::StagedChange::begin(dest_folder, update_work_folder(dest_folder));
  if (!change) {
    say("ERROR: Failed to prepare the update: " + platform::printable(change.reason()));
    return false;
  }
  if (!stage_tree(src_folder, dest_folder, change->staging())) {
    change->abandon();
    say("Update rolled back; the previous version is unchanged.");
    return false;
  }
  if (auto committed = change->commit(platform::Clashes::replace); !committed) {
    say("ERROR: Failed to apply the update to " + platform::to_utf8(dest_folder) + ": " +
        platform::printable(committed.reason()));
    if (platform::entry_kind(update_work_folder(dest_folder)) == platform::EntryKind::missing) {
      say("Update rolled back; the previous version is unchanged.");
    } else {
      say("ERROR: Update only partly rolled back; it is finished at the next start of "
          "Swapwick or Ferrowind.");
    }
    return false;
  }
  // Only what was replaced is left to remove; what cannot go stays for the next start.
  const fs::path work = update_work_folder(dest_folder);
  if (platform::entry_kind(work) != platform::EntryKind::missing) {
    if (auto removed = platform::remove_tree(work); !removed) {
      say("Warning: Could not remove backup folder " + platform::to_utf8(work) + ": " +
          platform::printable(removed.reason()));
    }
  }
  return true;
}

platform::Status delete_existing(const fs::path& dest) {
  return platform::remove_tree(dest);
}

void remove_artifact_folders(const fs::path& install_folder) {
  for (const std::string_view name : {"Ferrowind", "_internal"}) {
    const fs::path folder = install_folder / platform::to_path(name);
    if (platform::entry_kind(folder) != platform::EntryKind::folder) continue;  // links neither
    if (auto removed = platform::remove_tree(folder); !removed) {
      say("Warning: Could not remove " + std::string(name) + ": " + removed.reason());
    } else {
      say("Removed artifact folder: " + std::string(name));
    }
  }
}

int run_applier(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    say("Usage: " + applier_executable_name() + " <temp_folder> <install_folder>");
    return 1;
  }
  const std::string& extract_text = arguments[0];
  const fs::path extract_folder = platform::to_path(extract_text);
  const fs::path install_folder = platform::to_path(arguments[1]);

  say("Waiting for Ferrowind to close...");
  wait_for_process_exit(manager_executable_name());
  // A Ferrowind that the process list missed still holds the folder's lock: the copy waits for
  // it, and the lock is let go before Ferrowind is started again.
  auto lock = platform::FolderLock::acquire(install_folder, [&] {
    say("Ferrowind is still running from " + platform::printable(arguments[1]) +
        "; waiting for it to end...");
  });
  if (!lock) say("Warning: Could not lock the install folder: " + lock.reason());

  say("Finding update root folder...");
  const fs::path update_root = find_update_root(extract_folder);
  say("Update root detected: " + platform::to_utf8(update_root));

  say("Applying update...");
  if (!copy_update(update_root, install_folder)) {
    // The extract folder stays, so the update can be tried again.
    say("The update files are left in " + extract_text + " for another try.");
    if (lock) lock->release();
    start_manager(install_folder, "Previous version of Ferrowind launched.");
    return 1;
  }
  say("Update applied successfully.");

  say("Removing artifact folders if any...");
  remove_artifact_folders(install_folder);

  say("Cleaning up temporary files...");
  if (auto removed = remove_folder_tree(extract_folder); removed) {
    say("Temporary folder " + extract_text + " removed.");
  } else {
    say("Warning: Could not delete temp folder: " + removed.reason());
  }

  if (lock) lock->release();
  start_manager(install_folder, "Update complete. Ferrowind launched.");
  return 0;
}

}  // namespace swapwick
