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
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/tree_walk.h"

namespace fs = std::filesystem;

namespace swapwick {
namespace {

constexpr std::string_view BACKUP_FOLDER_NAME = "swapwick-backup";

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

bool exists_at(const fs::path& path) {
  return platform::entry_kind(path) != platform::EntryKind::missing;
}

platform::Failure failure_of(const std::error_code& error) {
  return {error.message()};
}

// Links inside the install folder are left as they are. Writing through one would change what
// it points to, and setting one aside is no safe step either: Wine's rename moves what a link
// points to rather than the link.
platform::Failure link_in_the_way() {
  return {"a link stands there, and links are never followed or moved"};
}

// The copy's record: where replaced items were put aside, and every change in the order made.
struct Change {
  fs::path path;    // the item in the install folder
  fs::path backup;  // where the item that stood there before now is; empty when `path` is new
};

struct CopyJournal {
  fs::path dest_folder;
  fs::path backup_folder;  // created on the first replacement
  int backups = 0;
  std::vector<Change> changes;
};

// Moves the item at `target` into the backup folder, to be restored or removed later.
platform::Status set_aside(const fs::path& target, CopyJournal& journal) {
  std::error_code error;
  if (journal.backup_folder.empty()) {
    for (int attempt = 1; journal.backup_folder.empty(); ++attempt) {
      std::string name(BACKUP_FOLDER_NAME);
      if (attempt > 1) name += "-" + std::to_string(attempt);
      const fs::path candidate = journal.dest_folder / platform::to_path(name);
      if (fs::create_directory(candidate, error)) {
        journal.backup_folder = candidate;
      } else if (error || attempt >= 1000) {
        return platform::Failure{error ? error.message() : "no free backup folder name"};
      }
    }
  }
  const fs::path backup = journal.backup_folder / std::to_string(journal.backups++);
  fs::rename(target, backup, error);
  if (error) return failure_of(error);
  journal.changes.push_back({target, backup});
  return platform::success();
}

// Makes `folder` an existing folder: missing folders are created with their parents, and a
// file standing where the folder belongs is set aside. A link there fails; only the install
// folder itself may be a link to the folder it lives in.
platform::Status ensure_folder(const fs::path& folder, CopyJournal& journal) {
  std::error_code error;
  if (folder == journal.dest_folder && fs::is_directory(folder, error)) {
    return platform::success();
  }
  const platform::EntryKind kind = platform::entry_kind(folder);
  if (kind == platform::EntryKind::folder) return platform::success();
  if (kind == platform::EntryKind::link) return link_in_the_way();
  std::vector<fs::path> missing;
  if (kind != platform::EntryKind::missing) {
    if (auto moved = set_aside(folder, journal); !moved) return moved;
    missing.push_back(folder);
  } else {
    for (fs::path path = folder; !path.empty() && !exists_at(path); path = path.parent_path()) {
      missing.push_back(path);
      if (path == path.parent_path()) break;
    }
  }
  for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
    fs::create_directory(*path, error);
    if (error) return failure_of(error);
    journal.changes.push_back({*path, {}});
  }
  return platform::success();
}

// Undoes the journal from its last change back. Returns false when an item could not be put
// back; its backup then stays where it is.
bool roll_back(CopyJournal& journal) {
  bool complete = true;
  for (auto change = journal.changes.rbegin(); change != journal.changes.rend(); ++change) {
    std::error_code error;
    if (auto removed = delete_existing(change->path); !removed) {
      say("ERROR: Could not remove " + platform::to_utf8(change->path) + ": " + removed.reason());
      complete = false;
      continue;
    }
    if (change->backup.empty()) continue;
    fs::rename(change->backup, change->path, error);
    if (error) {
      say("ERROR: Could not restore " + platform::to_utf8(change->path) + ": " + error.message());
      complete = false;
    }
  }
  if (!journal.backup_folder.empty() && complete) {
    std::error_code error;
    fs::remove(journal.backup_folder, error);  // empty by now
  }
  return complete;
}

// Copies the walk of `src_folder`; on the first failure prints it and returns false, leaving
// the journal to be rolled back.
bool copy_tree(const fs::path& src_folder, CopyJournal& journal) {
  const std::string applier_name = applier_executable_name();
  platform::TreeWalk walk(src_folder);
  while (auto listing = walk.next()) {
    const fs::path relative = listing->folder.lexically_relative(src_folder);
    const fs::path folder = (relative.empty() || relative == ".") ? journal.dest_folder
                                                                  : journal.dest_folder / relative;
    if (auto made = ensure_folder(folder, journal); !made) {
      say("ERROR: Failed to create folder " + platform::to_utf8(folder) + ": " + made.reason());
      return false;
    }
    for (const fs::path& name : listing->files) {
      if (equal_ignoring_ascii_case(platform::to_utf8(name), applier_name)) continue;
      const fs::path source = listing->folder / name;
      const fs::path target = folder / name;
      const platform::EntryKind kind = platform::entry_kind(target);
      if (kind == platform::EntryKind::link) {
        say("ERROR: Failed to replace " + platform::to_utf8(target) + ": " +
            link_in_the_way().reason);
        return false;
      }
      if (kind != platform::EntryKind::missing) {
        if (auto moved = set_aside(target, journal); !moved) {
          say("ERROR: Failed to replace " + platform::to_utf8(target) + ": " + moved.reason());
          return false;
        }
      }
      journal.changes.push_back({target, {}});
      if (auto copied = platform::copy_file(source, target); !copied) {
        say("ERROR: Failed to copy " + platform::to_utf8(source) + " to " +
            platform::to_utf8(target) + ": " + copied.reason());
        return false;
      }
    }
  }
  return true;
}

// Removes the extract folder; a missing one is a failure too, as there was nothing to clean.
// Only a real folder is removed: a link in its place is not a folder.
platform::Status remove_folder_tree(const fs::path& folder) {
  switch (platform::entry_kind(folder)) {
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

bool copy_update(const fs::path& src_folder, const fs::path& dest_folder) {
  CopyJournal journal;
  journal.dest_folder = dest_folder;
  if (copy_tree(src_folder, journal)) {
    if (!journal.backup_folder.empty()) {
      if (auto removed = delete_existing(journal.backup_folder); !removed) {
        say("Warning: Could not remove backup folder " + platform::to_utf8(journal.backup_folder) +
            ": " + removed.reason());
      }
    }
    return true;
  }
  if (roll_back(journal)) {
    say("Update rolled back; the previous version is unchanged.");
  } else {
    say("ERROR: Update only partly rolled back; what could not be put back is kept in " +
        platform::to_utf8(journal.backup_folder));
  }
  return false;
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

  say("Finding update root folder...");
  const fs::path update_root = find_update_root(extract_folder);
  say("Update root detected: " + platform::to_utf8(update_root));

  say("Applying update...");
  if (!copy_update(update_root, install_folder)) {
    // The extract folder stays, so the update can be tried again.
    say("The update files are left in " + extract_text + " for another try.");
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

  start_manager(install_folder, "Update complete. Ferrowind launched.");
  return 0;
}

}  // namespace swapwick
