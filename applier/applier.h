// Swapwick, the update applier: it waits until the manager has ended, copies the unpacked
// release over the install folder, removes leftover folders and the extract folder, and starts
// the manager again. Everything it says is a plain printed line on standard output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace swapwick {

// The manager's executable name on this platform ("Ferrowind.exe" on Windows).
std::string manager_executable_name();
// Our own executable name on this platform ("Swapwick.exe" on Windows).
std::string applier_executable_name();

// True when a running process (this one never counts) has an executable named exactly `name`,
// ignoring ASCII letter case. False when the process list cannot be read.
bool is_process_running(std::string_view name);

// Checks at once and then every `check_interval` seconds until no process named `name` runs.
// When more than `timeout` seconds have passed, prints a warning and returns all the same.
void wait_for_process_exit(std::string_view name, double check_interval = 0.2, double timeout = 30);

// The first folder of the walk of `temp_folder` (top-down, depth first, listing order) that
// directly holds a file named like the manager's executable in any letter case; `temp_folder`
// itself when no folder does (also when it is missing or cannot be listed).
std::filesystem::path find_update_root(const std::filesystem::path& temp_folder);

// Where an update is staged and journaled: the install folder joined with "swapwick-work".
std::filesystem::path update_work_folder(const std::filesystem::path& install_folder);

// Finishes an update of `install_folder` that a kill interrupted, with a line saying so; quiet
// when there is none. False (after an error line) when it cannot be finished.
bool finish_interrupted_update(const std::filesystem::path& install_folder);

// Copies the tree of `src_folder` over `dest_folder` (created when missing) as one change, each
// file with its modification time and permission bits; a file named like our own executable in
// any letter case is left out. What stood at a target path (a file, a link itself, or a folder
// with everything inside) is replaced. The release is first copied whole into the work folder
// inside `dest_folder`; only then are the files moved into place under a journal, so the
// install folder ends wholly old or wholly new even after a kill (finished at the next start).
// Returns true when everything was copied. On a failure prints the failing item and its
// reason, leaves the install folder as it was, says so, and returns false.
bool copy_update(const std::filesystem::path& src_folder, const std::filesystem::path& dest_folder);

// Removes whatever stands at `dest`: a folder with everything inside, or a file; a link,
// there or inside the folder, goes itself, never what it points to. Succeeds when nothing is
// there; fails with the reason.
platform::Status delete_existing(const std::filesystem::path& dest);

// Removes the folders "Ferrowind" and "_internal" from the install folder when they are
// folders (a link of either name is left alone), each with a line; a removal that fails is
// reported as a warning.
void remove_artifact_folders(const std::filesystem::path& install_folder);

// The whole program for the arguments after its own name (extract folder, install folder).
// Returns the exit status: 1 for a short command line or a failed copy, otherwise 0.
int run_applier(const std::vector<std::string>& arguments);

}  // namespace swapwick
