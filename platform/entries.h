// What stands at a path, seen without following links, and the removal of a whole tree that
// never follows one. A link here is a symbolic link, or on Windows any reparse point (a
// junction, a directory or file symbolic link, a mount point): what it points to is never
// looked into, changed or removed.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace platform {

enum class EntryKind { missing, file, folder, link, other };

// The kind of the entry at `path` itself, never of what a link points to. `missing` when
// nothing is there, and also when the entry cannot be looked at (e.g. its folder may not be
// read).
EntryKind entry_kind(const std::filesystem::path& path);

// Removes what stands at `path`: a file, a link itself, or a folder with everything inside it;
// inside the tree a link is removed itself and never descended into. A read-only file goes too
// (Windows' read-only mark is cleared first). Succeeds when nothing is there. Stops at the
// first entry that cannot be removed and fails with the system's reason for it; what was
// removed before stays removed.
Status remove_tree(const std::filesystem::path& path);

}  // namespace platform
