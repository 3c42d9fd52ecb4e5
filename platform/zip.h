// ZIP extraction on libzip, safe by construction: every member lands inside the target folder
// and none ever creates a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/disk_space.h"
#include "platform/result.h"

namespace platform {

struct ExtractedArchive {
  // The first member's name as stored in the archive (central-directory order); empty when the
  // archive has no members.
  std::string first_member;
  std::size_t member_count = 0;
};

// What an archive may unpack to. An archive is judged by the sizes its central directory declares
// before anything of it is written, and each member is held to its declared size while it is
// written, so the declared figures are the ones that count.
// - The total is capped at 16 GiB: several times the largest mods there are, and far below
//   what a bomb aims at; an archive that declares more is refused outright.
// - Deflate, the method of nearly every real archive, cannot pack more than about 1032 bytes
//   into one (a file of zeros), so a cap of 1:2048 never refuses a deflate member whatever it
//   holds. It stops members of the stronger methods (bzip2, xz) that unpack to thousands of
//   times their size, and archives whose members share their packed data, whose declared total
//   is then far above the archive's own size. Below 1 MiB unpacked nothing is judged by its
//   ratio: small, very repetitive text files are common and harmless.
// - The declared total must fit into the free space of the target's volume.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t{16} << 30;
inline constexpr std::uint64_t MAX_PACKING_RATIO = 2048;
inline constexpr std::uint64_t RATIO_FLOOR_BYTES = std::uint64_t{1} << 20;

struct UnpackLimits {
  std::uint64_t max_unpacked_bytes = MAX_UNPACKED_BYTES;
  std::uint64_t max_packing_ratio = MAX_PACKING_RATIO;
  // Where the free space of the target's volume comes from.
  std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_space = free_disk_space;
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
// Fails before writing anything when the archive breaks `limits` ("the archive declares 17.0 GiB
// of content, more than the 16.0 GiB allowed"; "the archive declares 1.0 GiB of content in
// 2.0 KiB, more than 2048 times its size"; "Big/zeros.bin: declares 1.0 GiB of content packed
// into 300 bytes, more than 2048 times its packed size"; "not enough free space: the archive
// needs 1.0 GiB, 200.0 MiB is free").
// Fails with a reason naming the member when the archive cannot be read, a member holds more
// than it declares ("Big/data.bin: holds more than the 1000 bytes it declares") or a member
// cannot be written (for example when the disk is full); members before it stay extracted.
Result<ExtractedArchive> extract_zip_file(const std::filesystem::path& archive,
                                          const std::filesystem::path& target,
                                          const UnpackLimits& limits = {});
Result<ExtractedArchive> extract_zip_bytes(std::string_view archive_bytes,
                                           const std::filesystem::path& target,
                                           const UnpackLimits& limits = {});

}  // namespace platform
