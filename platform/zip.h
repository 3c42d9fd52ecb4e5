// ZIP extraction on libzip, safe by construction: every member lands inside the target folder
// and none ever creates a link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct ExtractedArchive {
  // The first member's name as stored in the archive (central-directory order); empty when the
  // archive has no members.
  std::string first_member;
  std::size_t member_count = 0;
};

// Extracts all members, in central-directory order, into `target` (created when missing).
// Member paths lose drive letters, leading separators and their empty, "." and ".." parts;
// on Windows both / and \ separate parts, characters Windows cannot hold in names become '_',
// trailing dots and spaces of parts go and device names (CON, NUL, COM1, COM¹...) get a leading
// '_' (platform/zip_member_names.h has the rules).
// Files of the same path are overwritten, other files are kept. A member stored as a symbolic
// link is written as a plain file holding the link text. Links already inside `target` are
// never followed: a linked folder on a member's way fails that member, and a link standing
// where a file goes is replaced by the file.
// Fails with a reason naming the member when the archive cannot be read or a member cannot be
// written (for example when the disk is full); members before it stay extracted.
Result<ExtractedArchive> extract_zip_file(const std::filesystem::path& archive,
                                          const std::filesystem::path& target);
Result<ExtractedArchive> extract_zip_bytes(std::string_view archive_bytes,
                                           const std::filesystem::path& target);

}  // namespace platform
