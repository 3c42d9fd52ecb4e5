// Before a run changes anything: the program folder's lock, then whatever a killed run left
// half done, finished.
#pragma once

namespace ferrowind {

struct Shell;

// Takes the program folder's lock (lock_program_folder), then finishes the changes that a killed
// run left half done, each with a line saying what was done: an update of the program folder
// (Swapwick's), then an install into the Content folder or the Documents mods folder. Removes the
// temporary files and downloads that a killed run left. The start of the menu, every command
// that changes files and dropped archives call it first.
void prepare_to_change_files(Shell& shell);

}  // namespace ferrowind
