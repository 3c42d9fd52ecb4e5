// Replacing part of a folder tree as one step that survives a kill or a crash.
//
// New files are first written into a staging folder inside a work folder beside the target
// (same volume, so every later move is a rename). Once the staging is complete, a journal listing
// every move is written to the work folder in one go; from then on the change is decided. Each
// entry that the staged tree replaces is moved aside into the work folder, and the staged entry is
// renamed into its place; the journal names all of them, so whatever state a kill leaves behind
// can be finished from the journal alone. Committing removes the work folder. A failure while
// applying puts everything back as it was, after a marker saying so is on disk. The journal is
// read back as outside input (platform/transaction_journal.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// What a staged entry may do to an entry of the target that is in its way.
// A link in the way (a symbolic link, a junction, any reparse point) always makes the change fail
// before anything is touched: it is neither written through nor moved.
enum class Clashes {
  // Only a file where a file goes is replaced: a folder where a file goes, or a file where a
  // folder goes, makes the whole change fail before anything is touched.
  refuse,
  // A file or a folder in the way is replaced, whatever the staged entry is.
  replace,
};

class StagedChange {
 public:
  // Prepares an empty staging folder in `work_folder` (created when missing; its parent must
  // exist). Fails when the work folder still holds the journal of an unfinished change (see
  // finish_interrupted_change) or cannot be emptied or created.
  static Result<StagedChange> begin(std::filesystem::path target,
                                    std::filesystem::path work_folder);

  // Where the new entries go, laid out as they are to stand under the target.
  const std::filesystem::path& staging() const { return staging_; }

  // Moves the staged tree into the target: folders that exist on both sides are merged, every
  // other staged entry takes the place of the target's entry of the same path (which is kept
  // aside until the end). Entries of the target that the staged tree lacks stay. On success the
  // work folder is gone. On failure the target is exactly as before (the reason names the
  // entry), and the work folder is gone too unless something could not be put back. Fails before
  // anything is moved when an entry cannot be looked at, or when the plan holds a name that a
  // start after a kill would not take back from the journal.
  Status commit(Clashes clashes);

  // Removes the work folder and what was staged, leaving the target untouched.
  void abandon();

 private:
  StagedChange(std::filesystem::path target, std::filesystem::path work_folder);

  std::filesystem::path target_;
  std::filesystem::path work_;
  std::filesystem::path staging_;
};

// How finishing an interrupted change ended.
enum class Ending {
  completed,  // carried out
  undone,     // undone: the target is as it was before
  set_aside,  // its journal is damaged: nothing was done, and the work folder was renamed aside
};

// What finishing an interrupted change did.
struct FinishedChange {
  Ending ending = Ending::completed;
  std::size_t entries = 0;  // entries of the target the change covered
  // Entries (paths relative to the target, parts split by '/') left as they were found, since
  // their place changed after the kill: a folder on the way removed or replaced, an entry the
  // change replaces or brought in removed, something standing where a new entry goes.
  std::vector<std::string> skipped;
  std::filesystem::path set_aside_as;  // set_aside: the work folder's new path
  std::string damage;                  // set_aside: what is wrong with the journal
};

// Finishes a change whose run was killed after its journal was written: the change ends the way
// it was going (being carried out, or being undone since the marker for that was written), so
// the target is either wholly as before or wholly changed, but for what the player removed or
// replaced since, which is left as it is and named in `skipped`. A change that cannot be
// carried out now is undone instead.
// - A work folder without a journal (a kill while staging, or while cleaning up) is removed.
// - A journal that is not exactly what this program writes, or names a path outside the target,
//   is never acted on: the work folder is renamed to "<name>.damaged-<date-time>" beside itself
//   and nothing else is touched (Ending::set_aside).
// nullopt when there is no work folder. Fails with the reason, the journal kept for the next
// try, when an entry cannot be moved back or cannot be looked at.
Result<std::optional<FinishedChange>> finish_interrupted_change(
    const std::filesystem::path& target, const std::filesystem::path& work_folder);

// For tests: called before every step that changes the disk. An exception thrown from it leaves
// the disk exactly as a kill at that point would.
inline std::function<void()> before_each_change_step;

}  // namespace platform
