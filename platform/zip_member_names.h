// How a ZIP member's stored name becomes a place below the target folder, under the naming
// rules of a file system. Pure text work: both rule sets can be used (and tested) anywhere.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a file system does with names, as far as extraction must know it.
struct MemberNameRules {
  std::string_view separators;          // characters that separate the parts of a path
  std::string_view replaced;            // characters a name cannot hold; each becomes '_'
  bool drops_trailing_dots_and_spaces;  // the system ignores them, so "a." would alias "a"
  // Names that open a device instead of a file, in upper case. They count in any ASCII letter
  // case, alone or before an extension, spaces before the dot ignored ("con .txt"); a part so
  // named gets a leading '_'.
  std::span<const std::string_view> device_names;
  bool ignores_case;  // names differing only in letter case are one file
};

// Linux and the other POSIX systems: only '/' separates, every other byte is a name's own.
inline constexpr MemberNameRules POSIX_NAME_RULES{"/", "", false, {}, false};

// The names Windows opens as devices; the superscript digits ¹ ² ³ count there as 1 2 3.
inline constexpr std::string_view WINDOWS_DEVICE_NAMES[] = {
    "CON",  "PRN",       "AUX",       "NUL",       "COM1",      "COM2",      "COM3",
    "COM4", "COM5",      "COM6",      "COM7",      "COM8",      "COM9",      "LPT1",
    "LPT2", "LPT3",      "LPT4",      "LPT5",      "LPT6",      "LPT7",      "LPT8",
    "LPT9", "COM\u00b9", "COM\u00b2", "COM\u00b3", "LPT\u00b9", "LPT\u00b2", "LPT\u00b3",
};

// Windows (NTFS): both separators; ':' would address an alternate data stream, the others and
// the control characters cannot stand in names.
inline constexpr MemberNameRules WINDOWS_NAME_RULES{
    "/\\",
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
    ":<>|\"?*",
    true,
    WINDOWS_DEVICE_NAMES,
    true,
};

// The rules of the system this program runs on.
#ifdef _WIN32
inline constexpr const MemberNameRules& NATIVE_NAME_RULES = WINDOWS_NAME_RULES;
#else
inline constexpr const MemberNameRules& NATIVE_NAME_RULES = POSIX_NAME_RULES;
#endif

struct MemberPath {
  std::vector<std::string> parts;  // folders, then the file's name (for a file member)
  bool folder = false;             // the member is a folder entry (its name ends in a separator)
};

// The member's place below the target: no drive letter, no leading separators, no empty, "."
// or ".." parts ("a/../b" becomes a/b), each part cleaned by `rules`. No parts when the name
// names nothing below the target.
MemberPath member_path(std::string_view name, const MemberNameRules& rules);

// True when `part` is one name that member_path keeps exactly as it is under `rules`: not empty,
// "." or "..", without a separator or a NUL, and with nothing the rules would replace, drop or
// mark (a device name, a trailing dot).
bool is_kept_name(std::string_view part, const MemberNameRules& rules);

// The first `count` parts joined with '/', for messages.
std::string joined(const std::vector<std::string>& parts, std::size_t count);

// The same for any two member paths that `rules` make one file. Where names ignore case, each
// code point is upper-cased by its simple mapping, as NTFS compares names ("σ" and "ς" are one
// name there, "ß" and "SS" are two).
std::string same_file_key(const std::vector<std::string>& parts, const MemberNameRules& rules);

}  // namespace platform
