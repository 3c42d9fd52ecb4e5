// Whole-file reads and crash-safe whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// The file's bytes. Fails with the system's reason.
Result<std::string> read_file(const std::filesystem::path& path);

// The file's bytes when it holds at most `max_bytes`. A larger file is refused from its size
// before any of it is read ("the file is 2097152 bytes, more than the 1048576 bytes
// allowed"), and
// no more than the limit is ever read, even from a file that grows meanwhile.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Replaces the file's content with `bytes`, as one step: the bytes go to a temporary file beside
// it, which then takes the file's place, so a crash never leaves a truncated or mixed file.
// An existing file keeps its permission bits; a file that may not be written is refused.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Moves the file at `from` to `to` in one rename, replacing a file there. Both must be on the
// same volume. Fails with the system's reason.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the temporary files that write_file leaves beside `file` when a run is killed between
// writing and renaming (".<file name>.<hex>.tmp"), those last written before `older_than`; one
// that cannot be removed is left. Returns how many were removed.
std::size_t remove_stray_temporaries(const std::filesystem::path& file,
                                     std::filesystem::file_time_type older_than);

// The same for several files of one folder, in one listing of it.
std::size_t remove_stray_temporaries(const std::filesystem::path& folder,
                                     const std::vector<std::string_view>& file_names,
                                     std::filesystem::file_time_type older_than);

// Succeeds when write_file would be allowed to replace the file (or create it); fails with
// the reason it would refuse, e.g. a file without write permission or a folder.
Status check_writable(const std::filesystem::path& path);

// Copies the file at `source` to `target`, which must not exist yet, with its modification
// time and permission bits. Fails with the system's reason (e.g. "No space left on device");
// a partly written target is removed.
Status copy_file(const std::filesystem::path& source, const std::filesystem::path& target);

// True when `path` is a regular file, links followed; false when nothing is there or it cannot
// be looked at.
bool is_file(const std::filesystem::path& path);

// LF line ends turned into the platform's text-mode line end (CR LF on Windows).
std::string to_native_line_ends(std::string_view text);

// The platform's text-mode line end.
#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_END = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_END = "\n";
#endif

}  // namespace platform
