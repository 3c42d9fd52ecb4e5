// Unicode text rules on utf8proc: white space, full and simple case mappings, digits of any
// script, a strict UTF-8 check and the escaped form that outside text takes on the console.
// utf8proc gives single-code-point case mappings; the few full mappings that expand to several code
// points, and the context rule of the final sigma, are added here.
#include "platform/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

namespace platform {
namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;
constexpr char32_t CAPITAL_I_WITH_DOT = 0x0130;
constexpr char32_t SHARP_S = 0x00DF;

// Full title mappings that expand to several code points (SpecialCasing); utf8proc_totitle
// gives only the single-code-point part of the mapping for these.
struct MultiMapping {
  char32_t code_point;
  std::u32string_view mapping;
};
constexpr MultiMapping TITLE_EXPANSIONS[] = {
    {0x00DF, U"\u0053\u0073"},       {0x0149, U"\u02BC\u004E"},
    {0x01F0, U"\u004A\u030C"},       {0x0390, U"\u0399\u0308\u0301"},
    {0x03B0, U"\u03A5\u0308\u0301"}, {0x0587, U"\u0535\u0582"},
    {0x1E96, U"\u0048\u0331"},       {0x1E97, U"\u0054\u0308"},
    {0x1E98, U"\u0057\u030A"},       {0x1E99, U"\u0059\u030A"},
    {0x1E9A, U"\u0041\u02BE"},       {0x1F50, U"\u03A5\u0313"},
    {0x1F52, U"\u03A5\u0313\u0300"}, {0x1F54, U"\u03A5\u0313\u0301"},
    {0x1F56, U"\u03A5\u0313\u0342"}, {0x1FB2, U"\u1FBA\u0345"},
    {0x1FB4, U"\u0386\u0345"},       {0x1FB6, U"\u0391\u0342"},
    {0x1FB7, U"\u0391\u0342\u0345"}, {0x1FC2, U"\u1FCA\u0345"},
    {0x1FC4, U"\u0389\u0345"},       {0x1FC6, U"\u0397\u0342"},
    {0x1FC7, U"\u0397\u0342\u0345"}, {0x1FD2, U"\u0399\u0308\u0300"},
    {0x1FD3, U"\u0399\u0308\u0301"}, {0x1FD6, U"\u0399\u0342"},
    {0x1FD7, U"\u0399\u0308\u0342"}, {0x1FE2, U"\u03A5\u0308\u0300"},
    {0x1FE3, U"\u03A5\u0308\u0301"}, {0x1FE4, U"\u03A1\u0313"},
    {0x1FE6, U"\u03A5\u0342"},       {0x1FE7, U"\u03A5\u0308\u0342"},
    {0x1FF2, U"\u1FFA\u0345"},       {0x1FF4, U"\u038F\u0345"},
    {0x1FF6, U"\u03A9\u0342"},       {0x1FF7, U"\u03A9\u0342\u0345"},
    {0xFB00, U"\u0046\u0066"},       {0xFB01, U"\u0046\u0069"},
    {0xFB02, U"\u0046\u006C"},       {0xFB03, U"\u0046\u0066\u0069"},
    {0xFB04, U"\u0046\u0066\u006C"}, {0xFB05, U"\u0053\u0074"},
    {0xFB06, U"\u0053\u0074"},       {0xFB13, U"\u0544\u0576"},
    {0xFB14, U"\u0544\u0565"},       {0xFB15, U"\u0544\u056B"},
    {0xFB16, U"\u054E\u0576"},       {0xFB17, U"\u0544\u056D"},
};

// Unicode's White_Space, plus the information separators U+001C..U+001F.
constexpr char32_t WHITE_SPACE[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020,
    0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

// Apostrophes, full stops and colons that may stand inside a word (Word_Break MidLetter,
// MidNumLet and Single_Quote); they are case-ignorable.
constexpr char32_t WORD_INNER_PUNCTUATION[] = {
    0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4, 0x2018, 0x2019,
    0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A,
};

// One decoded unit of the text: a code point, or a single byte that is not valid UTF-8 (kept
// as it is, so that a bad byte never makes text disappear).
struct Unit {
  char32_t code_point;
  bool valid;
  std::string_view bytes;
};

std::vector<Unit> decode(std::string_view text) {
  std::vector<Unit> units;
  units.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const std::optional<char32_t> code_point = next_code_point(text, position);
    units.push_back(
        {code_point.value_or(0), code_point.has_value(), text.substr(start, position - start)});
  }
  return units;
}

void append(std::string& out, char32_t code_point) {
  utf8proc_uint8_t buffer[4];
  const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

utf8proc_category_t category(char32_t code_point) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
}

// Unicode's Cased property: Lowercase, Uppercase or a titlecase letter. utf8proc's
// islower/isupper cover the letters that are Lowercase or Uppercase without being Ll or Lu.
bool is_cased(char32_t code_point) {
  const auto kind = category(code_point);
  const auto c = static_cast<utf8proc_int32_t>(code_point);
  return kind == UTF8PROC_CATEGORY_LU || kind == UTF8PROC_CATEGORY_LL ||
         kind == UTF8PROC_CATEGORY_LT || utf8proc_islower(c) || utf8proc_isupper(c);
}

// Unicode's Case_Ignorable property: marks, format characters, modifiers, and the
// apostrophes and full stops that may stand inside a word.
bool is_case_ignorable(char32_t code_point) {
  switch (category(code_point)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  return std::find(std::begin(WORD_INNER_PUNCTUATION), std::end(WORD_INNER_PUNCTUATION),
                   code_point) != std::end(WORD_INNER_PUNCTUATION);
}

// A capital sigma becomes the final form when a cased letter precedes it and none follows it,
// case-ignorable characters skipped on both sides.
bool is_final_sigma(const std::vector<Unit>& units, std::size_t index) {
  std::size_t before = index;
  bool cased_before = false;
  while (before > 0) {
    --before;
    if (!units[before].valid) break;
    if (!is_case_ignorable(units[before].code_point)) {
      cased_before = is_cased(units[before].code_point);
      break;
    }
  }
  if (!cased_before) return false;
  for (std::size_t after = index + 1; after < units.size(); ++after) {
    if (!units[after].valid) return true;
    if (!is_case_ignorable(units[after].code_point)) return !is_cased(units[after].code_point);
  }
  return true;
}

void append_lower(std::string& out, const std::vector<Unit>& units, std::size_t index) {
  const char32_t code_point = units[index].code_point;
  if (code_point == CAPITAL_I_WITH_DOT) {
    out += "i\u0307";
  } else if (code_point == CAPITAL_SIGMA) {
    append(out, is_final_sigma(units, index) ? FINAL_SIGMA : SMALL_SIGMA);
  } else {
    append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(code_point))));
  }
}

void append_title(std::string& out, char32_t code_point) {
  const auto expansion = std::find_if(
      std::begin(TITLE_EXPANSIONS), std::end(TITLE_EXPANSIONS),
      [code_point](const MultiMapping& entry) { return entry.code_point == code_point; });
  if (expansion != std::end(TITLE_EXPANSIONS)) {
    for (char32_t mapped : expansion->mapping) append(out, mapped);
  } else {
    append(out, static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(code_point))));
  }
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

std::string hex_byte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02x", byte);
  return buffer;
}

// The decoder's complaint about the bytes [start, end) of the input, worded as Python's
// UTF-8 codec words it.
Failure decode_failure(std::string_view bytes, std::size_t start, std::size_t end,
                       const char* what) {
  std::string reason = "'utf-8' codec can't decode ";
  if (end == start + 1) {
    reason += "byte " + hex_byte(static_cast<unsigned char>(bytes[start])) + " in position " +
              std::to_string(start);
  } else {
    reason += "bytes in position " + std::to_string(start) + "-" + std::to_string(end - 1);
  }
  return Failure{reason + ": " + what};
}

// Characters that act on the console instead of showing: controls (C0 but TAB, DEL, C1), the
// line and paragraph separators, and the bidirectional controls that reorder the text around
// them (U+202A..U+202E, U+2066..U+2069).
bool acts_on_console(char32_t code_point) {
  if (code_point == U'\t') return false;
  switch (category(code_point)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      break;
  }
  switch (utf8proc_get_property(static_cast<utf8proc_int32_t>(code_point))->bidi_class) {
    case UTF8PROC_BIDI_CLASS_LRE:
    case UTF8PROC_BIDI_CLASS_LRO:
    case UTF8PROC_BIDI_CLASS_RLE:
    case UTF8PROC_BIDI_CLASS_RLO:
    case UTF8PROC_BIDI_CLASS_PDF:
    case UTF8PROC_BIDI_CLASS_LRI:
    case UTF8PROC_BIDI_CLASS_RLI:
    case UTF8PROC_BIDI_CLASS_FSI:
    case UTF8PROC_BIDI_CLASS_PDI:
      return true;
    default:
      return false;
  }
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when `text[position]` starts what `printable` would read as an escape: "x" and two hex
// digits, or "u" and four.
bool starts_escape_body(std::string_view text, std::size_t position) {
  if (position >= text.size()) return false;
  const std::size_t digits = text[position] == 'x' ? 2 : text[position] == 'u' ? 4 : 0;
  if (digits == 0 || position + digits >= text.size()) return false;
  for (std::size_t k = 1; k <= digits; ++k) {
    if (!is_hex_digit(text[position + k])) return false;
  }
  return true;
}

void append_escape(std::string& out, const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

Status check_utf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The range the second byte must fall in; it excludes overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      return decode_failure(bytes, i, i + 1, "invalid start byte");
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= size) return decode_failure(bytes, i, size, "unexpected end of data");
      const unsigned char byte = at(i + k);
      const bool fits = k == 1 ? byte >= second_low && byte <= second_high : is_continuation(byte);
      if (!fits) return decode_failure(bytes, i, i + k, "invalid continuation byte");
    }
    i += length;
  }
  return success();
}

bool is_white_space(char32_t code_point) {
  return std::find(std::begin(WHITE_SPACE), std::end(WHITE_SPACE), code_point) !=
         std::end(WHITE_SPACE);
}

std::string trim_white_space(std::string_view text) {
  const std::vector<Unit> units = decode(text);
  std::size_t first = 0, last = units.size();
  while (first < last && units[first].valid && is_white_space(units[first].code_point)) ++first;
  while (last > first && units[last - 1].valid && is_white_space(units[last - 1].code_point)) {
    --last;
  }
  if (first == last) return {};
  const auto begin = static_cast<std::size_t>(units[first].bytes.data() - text.data());
  const auto end = static_cast<std::size_t>(units[last - 1].bytes.data() - text.data()) +
                   units[last - 1].bytes.size();
  return std::string(text.substr(begin, end - begin));
}

std::string to_lower(std::string_view text) {
  const std::vector<Unit> units = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!units[i].valid) {
      out += units[i].bytes;
    } else {
      append_lower(out, units, i);
    }
  }
  return out;
}

std::string simple_upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Unit& unit : decode(text)) {
    if (!unit.valid) {
      out += unit.bytes;
    } else if (unit.code_point == SHARP_S) {
      out += unit.bytes;  // utf8proc gives the capital ẞ; Unicode's simple mapping has none
    } else {
      append(out, static_cast<char32_t>(
                      utf8proc_toupper(static_cast<utf8proc_int32_t>(unit.code_point))));
    }
  }
  return out;
}

std::string title_case(std::string_view text) {
  const std::vector<Unit> units = decode(text);
  std::string out;
  out.reserve(text.size());
  bool previous_is_cased = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!units[i].valid) {
      out += units[i].bytes;
      previous_is_cased = false;
      continue;
    }
    if (previous_is_cased) {
      append_lower(out, units, i);
    } else {
      append_title(out, units[i].code_point);
    }
    previous_is_cased = is_cased(units[i].code_point);
  }
  return out;
}

std::optional<unsigned long long> decimal_number(std::string_view text) {
  const std::vector<Unit> units = decode(text);
  if (units.empty()) return std::nullopt;
  constexpr auto MAX = std::numeric_limits<unsigned long long>::max();
  unsigned long long number = 0;
  for (const Unit& unit : units) {
    if (!unit.valid || category(unit.code_point) != UTF8PROC_CATEGORY_ND) return std::nullopt;
    // Digits come in runs of whole tens, zero first; the value is the place in the run.
    char32_t first = unit.code_point;
    while (first > 0 && category(first - 1) == UTF8PROC_CATEGORY_ND) --first;
    const unsigned digit = static_cast<unsigned>((unit.code_point - first) % 10);
    if (number > (MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& position) {
  utf8proc_int32_t code_point = 0;
  const auto length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + position),
                       static_cast<utf8proc_ssize_t>(text.size() - position), &code_point);
  if (length <= 0) {
    position += 1;
    return std::nullopt;
  }
  position += static_cast<std::size_t>(length);
  return static_cast<char32_t>(code_point);
}

std::size_t code_point_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return !is_continuation(static_cast<unsigned char>(c));
  }));
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const std::optional<char32_t> code_point = next_code_point(text, position);
    if (!code_point) {
      append_escape(out, "\\x%02x", static_cast<unsigned char>(text[start]));
    } else if (*code_point == U'\\' && starts_escape_body(text, position)) {
      out += "\\x5c";
    } else if (!acts_on_console(*code_point)) {
      out.append(text, start, position - start);
    } else if (*code_point < 0x80) {
      append_escape(out, "\\x%02x", static_cast<unsigned>(*code_point));
    } else {
      append_escape(out, "\\u%04x", static_cast<unsigned>(*code_point));
    }
  }
  return out;
}

}  // namespace platform
