// Mod descriptors (mod.toml in a mod folder): cleaning their text and reading the mod's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ferrowind {

class Ledger;

// Descriptors (mod.toml, ferrowind.toml) above this size are refused unread.
inline constexpr std::uint64_t MAX_DESCRIPTOR_BYTES = 1024 * 1024;

// Whether reading a descriptor may write the cleaned text back. Commands that only read (list,
// check) never write a file.
enum class DescriptorCleaning { rewrite, read_only };

// Cleans the descriptor file in place and returns its text: reads the file as strict UTF-8,
// drops byte-order marks and CRs, trims white space at both ends, writes the cleaned text back
// (text mode, no final line end) when it differs from what the file holds, and returns it with
// LF line ends. Absent, after a warning or error line, when the text is empty or cannot be
// decoded, read or written, or is larger than MAX_DESCRIPTOR_BYTES.
// Nothing is written, nor checked for being writable, when `cleaning` is read_only, nor when the
// descriptor is a link or lies in a linked folder: what is written there would land outside the
// game, or replace the link. Such a descriptor that needs cleaning is reported on one warning
// line as left alone.
std::optional<std::string> clean_descriptor(
    const std::filesystem::path& file_path, Ledger& ledger,
    DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// The descriptor's top-level `name` (read through the cleaning above); absent when the file is
// missing or unreadable or not TOML (after an error line) or has no name.
std::optional<std::string> read_mod_name(const std::filesystem::path& file_path, Ledger& ledger,
                                         DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// Removes the temporary files that a killed cleaning left beside the descriptors of the mod
// folders in `mods_folder`, those written before `older_than` (see
// platform::remove_stray_temporaries).
void remove_stray_descriptor_temporaries(const std::filesystem::path& mods_folder,
                                         std::filesystem::file_time_type older_than);

}  // namespace ferrowind
