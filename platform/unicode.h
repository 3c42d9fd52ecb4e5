// Unicode text rules on utf8proc: white space, case mappings, decimal digits, UTF-8 checks and
// the console-safe form of outside text. All text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// U+FEFF, the byte-order mark, in UTF-8.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Checks that `bytes` is strict UTF-8. Fails with a reason in the manner of
// "'utf-8' codec can't decode byte 0xe9 in position 5: invalid continuation byte".
Status check_utf8(std::string_view bytes);

// Unicode White_Space plus U+001C..U+001F (not U+200B, not U+FEFF).
bool is_white_space(char32_t code_point);

// `text` without white space at either end. `text` must be valid UTF-8.
std::string trim_white_space(std::string_view text);

// Full lower-casing (U+0130 -> "i̇", final sigma -> ς). Not case folding.
std::string to_lower(std::string_view text);

// Simple upper-casing, code point by code point: each takes its one-code-point upper-case
// mapping and nothing expands or depends on its neighbours ("ß" stays "ß", "σ" and "ς" both
// become "Σ"). Bytes that are not UTF-8 stay as they are.
std::string simple_upper_case(std::string_view text);

// Title case: the first cased letter of every run of cased letters by its full title mapping,
// the rest of the run lower-cased ("2nd place" -> "2Nd Place", "ǆemal" -> "ǅemal").
std::string title_case(std::string_view text);

// The number written with decimal digits of any script ("12", "１２", "١٢"); nullopt when the
// text is empty, holds anything but Nd digits, or is too large.
std::optional<unsigned long long> decimal_number(std::string_view text);

// Number of code points (for column alignment).
std::size_t code_point_count(std::string_view text);

// Decodes the code point that starts at `text[position]` and moves `position` past it. When no
// valid UTF-8 sequence starts there, returns nullopt and moves `position` on by one byte, so a
// caller can keep that byte as it is. `position` must be inside `text`.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& position);

// `text` safe to print on a console: characters that would move the cursor, erase, restyle or
// reorder what is shown are written as escapes, and everything else stays as it is (letters of
// any script, emoji, TAB, a Windows path like C:\Games\KSA). Escaped are the control characters
// C0 (but TAB) and DEL as "\x1b", C1, the line and paragraph separators and the bidirectional
// embeddings, overrides and isolates as "\u0085" or "\u202e", and each byte that is not UTF-8
// as "\xe9" (always above 0x7f). A backslash that already stands before such a form shows as
// "\x5c", so the result reads back to exactly one text.
std::string printable(std::string_view text);

}  // namespace platform
