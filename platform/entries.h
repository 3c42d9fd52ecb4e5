// What stands at a path, seen without following links, and the removal of a whole tree that
// never follows one. A link here is a symbolic link, or on Windows any reparse point (a
// junction, a directory or file symbolic link, a mount point): what it points to is never
// looked into, changed or removed.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

// `unknown`: the entry cannot be looked at (a folder on the way may not be read, the path is
// too long for the system, a drive is not ready); something may well stand there.
enum class EntryKind { missing, file, folder, link, other, unknown };

// The kind of the entry at `path` itself, never of what a link points to. `missing` only when
// nothing is there (or a folder on the way is missing or is a file); `unknown` when the entry
// cannot be looked at.
EntryKind entry_kind(const std::filesystem::path& path);

// The same, but an entry that cannot be looked at fails with the system's reason: for callers
// that must never take "cannot tell" for "nothing there". Never gives `unknown`.
Result<EntryKind> examine_entry(const std::filesystem::path& path);

// Removes what stands at `path`: a file, a link itself, or a folder with everything inside it;
// inside the tree a link is removed itself and never descended into. A read-only file goes too
// (Windows' read-only mark is cleared first). Succeeds when nothing is there. Stops at the
// first entry that cannot be removed and fails with the system's reason for it; what was
// removed before stays removed.
Status remove_tree(const std::filesystem::path& path);

}  // namespace platform
