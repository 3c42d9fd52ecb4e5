#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Utf8Case {
  std::string bytes;
  std::string reason;  // empty: valid
};

TEST(CheckUtf8, AcceptsStrictUtf8AndNamesTheFirstBadBytesLikePython) {
  const std::vector<Utf8Case> cases = {
      {"", ""},
      {"plain ascii", ""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80", ""},
      {"\xef\xbb\xbfname", ""},
      {"\xf4\x8f\xbf\xbf", ""},  // U+10FFFF
      {"\xed\x9f\xbf", ""},      // U+D7FF, just below the surrogates
      {"name \xe9t\xe9",
       "'utf-8' codec can't decode byte 0xe9 in position 5: invalid continuation byte"},
      {"ab\x80", "'utf-8' codec can't decode byte 0x80 in position 2: invalid start byte"},
      {"\xc0\xaf", "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
      {"\xc1\xbf", "'utf-8' codec can't decode byte 0xc1 in position 0: invalid start byte"},
      {"\xf5\x80\x80\x80",
       "'utf-8' codec can't decode byte 0xf5 in position 0: invalid start byte"},
      {"\xff", "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"},
      // Overlong three- and four-byte forms.
      {"\xe0\x80\xaf",
       "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
      {"\xf0\x8f\xbf\xbf",
       "'utf-8' codec can't decode byte 0xf0 in position 0: invalid continuation byte"},
      // A surrogate, and a code point above U+10FFFF.
      {"x\xed\xa0\x80",
       "'utf-8' codec can't decode byte 0xed in position 1: invalid continuation byte"},
      {"\xf4\x90\x80\x80",
       "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
      // A bad third or fourth byte names the whole valid start.
      {"\xe2\x82z", "'utf-8' codec can't decode bytes in position 0-1: invalid continuation byte"},
      {"\xf0\x9f\x9az",
       "'utf-8' codec can't decode bytes in position 0-2: invalid continuation byte"},
      // Cut off at the end.
      {"abc\xc3", "'utf-8' codec can't decode byte 0xc3 in position 3: unexpected end of data"},
      {"\xe2\x82", "'utf-8' codec can't decode bytes in position 0-1: unexpected end of data"},
      {"ok\xf0\x9f\x9a",
       "'utf-8' codec can't decode bytes in position 2-4: unexpected end of data"},
      // Even at the end, a wrong second byte is a bad continuation, not a short sequence.
      {"\xe0\x80", "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
  };
  for (const auto& c : cases) {
    const Status status = check_utf8(c.bytes);
    if (c.reason.empty()) {
      EXPECT_TRUE(status.ok()) << c.bytes << " -> " << status.reason();
    } else {
      ASSERT_FALSE(status.ok()) << c.bytes;
      EXPECT_EQ(status.reason(), c.reason);
    }
  }
}

TEST(WhiteSpace, IsExactlyTheTwentyNineCodePoints) {
  std::vector<char32_t> found;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (is_white_space(c)) found.push_back(c);
  }
  const std::vector<char32_t> expected = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
      0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
      0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(found, expected);
}

TEST(WhiteSpace, TrimsOnlyTheEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"\n\n name = 'x'  \n", "name = 'x'"},
      {"\xe3\x80\x80wide\xe3\x80\x80", "wide"},  // U+3000 ideographic space
      {"\xc2\x85\xc2\xa0"
       "a b\xe2\x80\xaf",
       "a b"},  // U+0085, U+00A0, U+202F
      {"\x1c\x1f"
       "x\x1d",
       "x"},                                                       // information separators
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // U+200B stays
      {"\xef\xbb\xbfx", "\xef\xbb\xbfx"},                          // U+FEFF stays
      {"a \t b", "a \t b"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(CaseMapping, LowerCasesWithTheFullRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Mod", "my mod"},
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},                     // U+0130 -> i + U+0307
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82"},    // ΣΑΣ -> σας
      {"\xce\xa3", "\xcf\x83"},                                    // alone: not final
      {"\xce\x91\xce\xa3 \xce\x91", "\xce\xb1\xcf\x82 \xce\xb1"},  // end of a word
      {"\xce\x91\xce\xa3'\xce\x91", "\xce\xb1\xcf\x83'\xce\xb1"},  // apostrophe is ignorable
      {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
      {"\xc7\x85", "\xc7\x86"},  // ǅ -> ǆ
      {"1.2-ABC", "1.2-abc"},
      {"\xef\xbc\xa1", "\xef\xbd\x81"},  // full-width A
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(to_lower(text), lower) << text;
}

TEST(CaseMapping, UpperCasesEachCodePointByItsSimpleMapping) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Mod 1.2", "MY MOD 1.2"},
      {"\xcf\x83\xcf\x82\xce\xa3", "\xce\xa3\xce\xa3\xce\xa3"},  // σςΣ -> ΣΣΣ
      {"\xc3\x9f", "\xc3\x9f"},                                  // ß has no one-code-point mapping
      {"gro\xc3\x9f 1", "GRO\xc3\x9f 1"},
      {"\xe1\xba\x9e", "\xe1\xba\x9e"},          // ẞ is upper case already
      {"i\xc4\xb0\xc4\xb1", "I\xc4\xb0I"},       // i İ ı: the dotless i too
      {"\xc7\x86\xc7\x85", "\xc7\x84\xc7\x84"},  // ǆ ǅ -> Ǆ Ǆ
      {"\xef\xac\x81", "\xef\xac\x81"},          // the ﬁ ligature does not expand
      {"\xc5\xbf", "S"},                         // long s
      {"\xe2\x84\xaa", "\xe2\x84\xaa"},          // the Kelvin sign stays
      {"\xef\xbd\x81", "\xef\xbc\xa1"},          // full-width a
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},  // Deseret, beyond 16 bits
      {"\xc2\xb9\xc2\xb2", "\xc2\xb9\xc2\xb2"},  // superscript digits stay
      {"a\xe9-b\xff", "A\xe9-B\xff"},            // bad bytes stay
      {"", ""},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(simple_upper_case(text), upper) << text;
}

TEST(CaseMapping, TitleCasesEachRunOfCasedLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mod author", "Mod Author"},
      {"x86 64", "X86 64"},
      {"2nd place", "2Nd Place"},
      {"\xc7\x86"
       "emal",
       "\xc7\x85"
       "emal"},  // ǆemal -> ǅemal, the titlecase letter
      {"MIN_VERSION", "Min_Version"},
      {"o'neil", "O'Neil"},
      {"\xc3\x9f"
       "x",
       "Ssx"},  // ß -> Ss
      {"\xef\xac\x81"
       "le",
       "File"},  // ﬁ ligature
      {"\xc5\x89"
       "a",
       "\xca\xbcNa"},                    // ŉ -> ʼN
      {"\xd6\x87", "\xd4\xb5\xd6\x82"},  // Armenian ech-yiwn
      {"x\xc3\x9f", "X\xc3\x9f"},        // inside a run: lower-cased, kept
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\x9f\xce\xb4\xce\xbf\xcf\x82"},  // final sigma
      {"", ""},
  };
  for (const auto& [text, title] : cases) EXPECT_EQ(title_case(text), title) << text;
}

TEST(DecimalNumber, ReadsDigitsOfAnyScript) {
  const std::vector<std::pair<std::string, std::optional<unsigned long long>>> cases = {
      {"0", 0},
      {"12", 12},
      {"007", 7},
      {"\xef\xbc\x91\xef\xbc\x92", 12},  // full-width
      {"\xd9\xa1\xd9\xa2", 12},          // Arabic-Indic
      {"\xe0\xa5\xa9", 3},               // Devanagari three
      {"\xf0\x9d\x9f\x8e", 0},           // U+1D7CE, first of five touching runs
      {"\xf0\x9d\x9f\x98", 0},           // U+1D7D8, zero of the second run
      {"\xf0\x9d\x9f\xbf", 9},           // U+1D7FF
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.0", std::nullopt},
      {"\xc2\xb2", std::nullopt},      // superscript two
      {"\xe2\x91\xa0", std::nullopt},  // circled one
      {"\xe2\x85\xa0", std::nullopt},  // Roman numeral one
      {"1\xff", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(decimal_number(text), number) << text;
}

TEST(CodePointCount, CountsCodePointsNotBytes) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  EXPECT_EQ(code_point_count("\xc3\xa9t\xc3\xa9"), 3u);
  EXPECT_EQ(code_point_count("\xe2\x94\x80\xf0\x9f\x9a\x80"), 2u);
}

TEST(NextCodePoint, DecodesValidSequencesAndStepsOverABadByteAlone) {
  // Each unit as decoded: the code point, or 0xFFFFFFFF for a byte that starts no valid sequence.
  constexpr char32_t BAD = 0xFFFFFFFF;
  const struct {
    std::string text;
    std::vector<char32_t> units;
  } cases[] = {
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x80", {U'a', 0xE9, 0x20AC, 0x1F680}},
      {"\xef\xbb\xbfx", {0xFEFF, U'x'}},
      // A lead byte without its continuation, a stray continuation, an overlong form and a
      // surrogate: each byte on its own, the ASCII after them intact.
      {"\xc3"
       "A",
       {BAD, U'A'}},
      {"\x80z", {BAD, U'z'}},
      {"\xc0\xaf", {BAD, BAD}},
      {"\xed\xa0\x80!", {BAD, BAD, BAD, U'!'}},
      {"\xe2\x82", {BAD, BAD}},
  };
  for (const auto& c : cases) {
    std::vector<char32_t> units;
    for (std::size_t position = 0; position < c.text.size();) {
      const std::size_t before = position;
      units.push_back(next_code_point(c.text, position).value_or(BAD));
      ASSERT_GT(position, before);
    }
    EXPECT_EQ(units, c.units) << c.text;
  }
}

TEST(Printable, EscapesWhatActsOnTheConsoleAndKeepsOrdinaryText) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      // Ordinary text stays byte for byte, backslashes of Windows paths included.
      {"", ""},
      {"Better Orbits 1.2", "Better Orbits 1.2"},
      {"C:\\Games\\KSA\\Content", "C:\\Games\\KSA\\Content"},
      {"C:\\Users\\nick\\releases\\tools", "C:\\Users\\nick\\releases\\tools"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"caf\xc3\xa9 \xce\xa3\xcf\x8d\xce\xbd\xce\xb8\xce\xb5\xcf\x83\xce\xb7 "
       "\xd7\xa9\xd7\x9c\xd7\x95"
       "\xd7\x9d \xe5\xae\x87\xe5\xae\x99",
       "caf\xc3\xa9 \xce\xa3\xcf\x8d\xce\xbd\xce\xb8\xce\xb5\xcf\x83\xce\xb7 "
       "\xd7\xa9\xd7\x9c\xd7\x95"
       "\xd7\x9d \xe5\xae\x87\xe5\xae\x99"},
      {"\xf0\x9f\x9a\x80 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x9a\x80",
       "\xf0\x9f\x9a\x80 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x9a\x80"},  // ZWJ sequence kept
      {"a\tb", "a\tb"},
      // C0 controls, DEL.
      {"\x1b[2K\rYes", "\\x1b[2K\\x0dYes"},
      {"one\ntwo\r\n", "one\\x0atwo\\x0d\\x0a"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x07\x08\x0b\x0c\x1f", "\\x07\\x08\\x0b\\x0c\\x1f"},
      {"del\x7f", "del\\x7f"},
      // C1 controls: NEL and the single-byte CSI.
      {"\xc2\x85 \xc2\x9b"
       "2K \xc2\x80",
       "\\u0085 \\u009b2K \\u0080"},
      // Line and paragraph separators.
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      // Bidirectional embeddings, overrides and isolates; the plain marks stay.
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"exe.\xe2\x81\xa6txt\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "exe.\\u2066txt\\u2067\\u2068\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f", "\xe2\x80\x8e\xe2\x80\x8f"},
      // Bytes that are not UTF-8, each on its own, the text after them intact.
      {"name \xe9t\xe9", "name \\xe9t\\xe9"},
      {"\xc3"
       "A \xed\xa0\x80!",
       "\\xc3A \\xed\\xa0\\x80!"},
      // A backslash that would read as the start of an escape is escaped itself; others stay.
      {"\\x1b", "\\x5cx1b"},
      {"\\u202E", "\\x5cu202E"},
      {"\\x1", "\\x1"},
      {"\\u20", "\\u20"},
      {"\\xyz \\uabcx", "\\xyz \\uabcx"},
      {"\\\x1b", "\\\\x1b"},
      {"\\\\x41", "\\\\x5cx41"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
}

// Reads an escaped text back; fails the test on a form the escaping never writes.
std::string read_back(const std::string& shown) {
  auto hex = [&](std::size_t at, std::size_t digits) {
    return static_cast<unsigned>(std::stoul(shown.substr(at, digits), nullptr, 16));
  };
  std::string text;
  for (std::size_t i = 0; i < shown.size();) {
    const bool escape = shown[i] == '\\' && i + 1 < shown.size();
    if (escape && shown[i + 1] == 'x' && i + 3 < shown.size() &&
        std::isxdigit(static_cast<unsigned char>(shown[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(shown[i + 3]))) {
      text += static_cast<char>(hex(i + 2, 2));
      i += 4;
    } else if (escape && shown[i + 1] == 'u' && i + 5 < shown.size() &&
               std::all_of(shown.begin() + static_cast<std::ptrdiff_t>(i + 2),
                           shown.begin() + static_cast<std::ptrdiff_t>(i + 6),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      const unsigned code_point = hex(i + 2, 4);
      text += code_point < 0x800 ? std::string{static_cast<char>(0xC0 | (code_point >> 6)),
                                               static_cast<char>(0x80 | (code_point & 0x3F))}
                                 : std::string{static_cast<char>(0xE0 | (code_point >> 12)),
                                               static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                                               static_cast<char>(0x80 | (code_point & 0x3F))};
      i += 6;
    } else {
      text += shown[i++];
    }
  }
  return text;
}

TEST(Printable, ReadsBackToTheSameTextAndLeavesNothingThatActsOnTheConsole) {
  // Every three-unit text over an alphabet of backslashes, escape letters, hex digits, controls,
  // C1, bidi controls and stray bytes: the shown form holds no control byte and reads back.
  const std::vector<std::string> units = {
      "\\",           "x",    "u",        "1",     "b",       "\x1b", "\n", "\t", "\xc2\x85",
      "\xe2\x80\xae", "\xe9", "\xc3\xa9", "\\x1b", "\\u202e", "\\x1", "z"};
  for (const auto& a : units) {
    for (const auto& b : units) {
      for (const auto& c : units) {
        const std::string text = a + b + c;
        const std::string shown = printable(text);
        EXPECT_EQ(read_back(shown), text) << text << " -> " << shown;
        for (char byte : shown) {
          const auto u = static_cast<unsigned char>(byte);
          EXPECT_TRUE(u == '\t' || (u >= 0x20 && u != 0x7f)) << text << " -> " << shown;
        }
        EXPECT_TRUE(check_utf8(shown).ok()) << text << " -> " << shown;
        EXPECT_EQ(shown.find("\xc2\x85"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\xe2\x80\xae"), std::string::npos) << shown;
      }
    }
  }
}

}  // namespace
}  // namespace platform
