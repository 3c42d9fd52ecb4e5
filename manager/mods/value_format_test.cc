#include "manager/mods/value_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/toml.h"

namespace ferrowind {
namespace {

// The value of `v` in the one-line document "v = {literal}".
platform::TomlValue parse_value(const std::string& literal) {
  auto parsed = platform::parse_toml("v = " + literal + "\n");
  EXPECT_TRUE(parsed.ok()) << literal << ": " << (parsed.ok() ? "" : parsed.reason());
  if (!parsed.ok()) return {};
  const platform::TomlValue* value = platform::find(*parsed, "v");
  EXPECT_NE(value, nullptr);
  return value ? *value : platform::TomlValue{};
}

struct FormCase {
  std::string literal;
  std::string shown;
};

TEST(ValueFormTest, ShowsEveryKindOfValue) {
  const std::vector<FormCase> cases = {
      // Integers, whatever base the file used, in decimal.
      {"1", "1"},
      {"-17", "-17"},
      {"0x1F", "31"},
      {"0o17", "15"},
      {"0b101", "5"},
      {"1_000", "1000"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      // Floats: shortest round trip, fixed from 1e-4 up to below 1e16.
      {"1.0", "1.0"},
      {"0.5", "0.5"},
      {"100.0", "100.0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"1e16", "1e+16"},
      {"1e-5", "1e-05"},
      {"0.0001", "0.0001"},
      {"0.00009999", "9.999e-05"},
      {"1e15", "1000000000000000.0"},
      {"9999999999999998.0", "9999999999999998.0"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"0.1", "0.1"},
      {"123456789012345678.0", "1.2345678901234568e+17"},
      {"2.5e-7", "2.5e-07"},
      {"1.5e300", "1.5e+300"},
      {"-1.5e-300", "-1.5e-300"},
      {"12.5e3", "12500.0"},
      {"inf", "inf"},
      {"+inf", "inf"},
      {"-inf", "-inf"},
      {"nan", "nan"},
      {"-nan", "nan"},
      // Booleans.
      {"true", "True"},
      {"false", "False"},
      // Dates and times; fractions kept to the microsecond.
      {"1979-05-27", "1979-05-27"},
      {"0099-01-02", "0099-01-02"},
      {"07:32:00", "07:32:00"},
      {"07:32:00.5", "07:32:00.500000"},
      {"07:32:00.000999", "07:32:00.000999"},
      {"07:32:00.1234569", "07:32:00.123456"},
      {"07:32:00.0000009", "07:32:00"},
      {"1979-05-27T07:32:00Z", "1979-05-27 07:32:00+00:00"},
      {"1979-05-27t07:32:00z", "1979-05-27 07:32:00+00:00"},
      {"1979-05-27T00:32:00.999999-07:00", "1979-05-27 00:32:00.999999-07:00"},
      {"1979-05-27 07:32:00+05:30", "1979-05-27 07:32:00+05:30"},
      {"1979-05-27T07:32:00", "1979-05-27 07:32:00"},
      {"1979-05-27T07:32:00.25", "1979-05-27 07:32:00.250000"},
      // Strings unchanged on their own, quoted inside brackets and braces.
      {"'plain text'", "plain text"},
      {R"("it's a \"b\" \\ c")", R"(it's a "b" \ c)"},
      {R"("")", ""},
      {R"(["Alpha", "Bob's Mod", 'say "hi"', "both'\"q"])",
       R"(['Alpha', "Bob's Mod", 'say "hi"', 'both\'"q'])"},
      {R"(["a\\b", "t\tn\nr\r", "\u0007\u001b\u007f", "é日本"])",
       R"(['a\\b', 't\tn\nr\r', '\x07\x1b\x7f', 'é日本'])"},
      {"[1, 'a', 2.5, true, 1979-05-27, 07:00:00]", "[1, 'a', 2.5, True, 1979-05-27, 07:00:00]"},
      {"[]", "[]"},
      {"[[1, 2], ['x'], []]", "[[1, 2], ['x'], []]"},
      {"{a = 1, b = 'c'}", "{'a': 1, 'b': 'c'}"},
      {"{b = 1, a = 2}", "{'b': 1, 'a': 2}"},
      {"{}", "{}"},
      {R"({"x y" = 0x10, "it's" = "Bob's"})", R"({'x y': 16, "it's": "Bob's"})"},
      {"{t = {d = 1979-05-27T07:32:00Z, f = 1e16}, l = [{n = 'x'}, nan]}",
       "{'t': {'d': 1979-05-27 07:32:00+00:00, 'f': 1e+16}, 'l': [{'n': 'x'}, nan]}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_form(parse_value(c.literal)), c.shown) << "literal: " << c.literal;
  }
}

TEST(ValueFormTest, FloatsNotReachableFromTextAlone) {
  EXPECT_EQ(float_form(-0.0), "-0.0");
  EXPECT_EQ(float_form(5e-324), "5e-324");
  EXPECT_EQ(float_form(1.7976931348623157e308), "1.7976931348623157e+308");
  EXPECT_EQ(float_form(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(float_form(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(float_form(1e16 - 2), "9999999999999998.0");
}

TEST(QuotedTextTest, ChoosesQuotesAndEscapes) {
  const std::vector<FormCase> cases = {
      {"Alpha", "'Alpha'"},
      {"", "''"},
      {"Bob's Mod", R"("Bob's Mod")"},
      {R"(say "hi")", R"('say "hi"')"},
      {R"(both'"q)", R"('both\'"q')"},
      {R"(a\b)", R"('a\\b')"},
      {"t\tn\nr\r", R"('t\tn\nr\r')"},
      {std::string("nul\0x", 5), R"('nul\x00x')"},
      {"\x07\x1b\x7f", R"('\x07\x1b\x7f')"},
      {"\u0085\u009f", R"('\x85\x9f')"},
      {"é ü 日本 🚀", "'é ü 日本 🚀'"},
      {"nb\u00a0sp", R"('nb\xa0sp')"},
      {"line\u2028sep", R"('line\u2028sep')"},
      {"zw\u200bsp", R"('zw\u200bsp')"},
      {"tag\U000E0001", R"('tag\U000e0001')"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.literal), c.shown) << c.literal;
}

TEST(BracketFormTest, ListsNamesInQuotes) {
  EXPECT_EQ(bracket_form({}), "[]");
  EXPECT_EQ(bracket_form({"Alpha"}), "['Alpha']");
  EXPECT_EQ(bracket_form({"Alpha", "Beta"}), "['Alpha', 'Beta']");
  EXPECT_EQ(bracket_form({"Alpha", "Bob's Mod", "C:\\mods"}),
            R"(['Alpha', "Bob's Mod", 'C:\\mods'])");
}

TEST(TypeNameTest, NamesEveryKind) {
  const std::vector<FormCase> cases = {
      {"'x'", "str"},
      {"1", "int"},
      {"1.5", "float"},
      {"nan", "float"},
      {"true", "bool"},
      {"[1]", "list"},
      {"1979-05-27", "date"},
      {"07:32:00", "time"},
      {"1979-05-27T07:32:00Z", "datetime"},
      {"1979-05-27T07:32:00", "datetime"},
      {"{a = 1}", "dict"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(type_name(parse_value(c.literal)), c.shown) << c.literal;
  }
}

TEST(DisplayKeyTest, UnderscoresToSpacesThenTitleCase) {
  const std::vector<FormCase> cases = {
      {"mod_author", "Mod Author"},
      {"game_version", "Game Version"},
      {"x86_64", "X86 64"},
      {"2nd_place", "2Nd Place"},
      {"MOD_AUTHOR", "Mod Author"},
      {"already Spaced", "Already Spaced"},
      {"__lead", "  Lead"},
      {"it's_o'neil", "It'S O'Neil"},
      {"éclair_gâteau", "Éclair Gâteau"},
      {"ǆemal", "ǅemal"},
      {"straße", "Straße"},
      {"ßtraße", "Sstraße"},
      {"αβγ_δ", "Αβγ Δ"},
      {"ΣΑΣ", "Σας"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(display_key(c.literal), c.shown) << c.literal;
}

TEST(MetadataEntriesTest, KeepsFileOrderAndMergesSameDisplayKeys) {
  auto parsed = platform::parse_toml(
      "zeta = 1\n"
      "mod_author = 'first'\n"
      "alpha = 2.0\n"
      "\"Mod Author\" = 'second'\n"
      "\"mod author\" = 'third'\n");
  ASSERT_TRUE(parsed.ok()) << parsed.reason();
  const Ledger::Entries expected = {{"Zeta", "1"}, {"Mod Author", "third"}, {"Alpha", "2.0"}};
  EXPECT_EQ(metadata_entries(*parsed), expected);
  EXPECT_TRUE(metadata_entries({}).empty());
}

TEST(MetadataEntriesTest, EscapesConsoleControlsInKeysAndTextButNotTwiceInBrackets) {
  auto parsed = platform::parse_toml(
      "\"fake\\u001b[2K\\rkey\" = \"line\\nbreak\\u202e\"\n"
      "path = 'C:\\Games\\KSA\\new'\n"
      "list = [\"a\\u001bb\", 'C:\\x1b']\n"
      "\"\\u00fcber\" = \"caf\\u00e9 \\u2192\"\n");
  ASSERT_TRUE(parsed.ok()) << parsed.reason();
  const Ledger::Entries expected = {
      {"Fake\\x1b[2K\\x0dKey", "line\\x0abreak\\u202e"},
      {"Path", "C:\\Games\\KSA\\new"},
      {"List", "['a\\x1bb', 'C:\\\\x1b']"},
      {"\xc3\x9c"
       "ber",
       "caf\xc3\xa9 \xe2\x86\x92"},
  };
  EXPECT_EQ(metadata_entries(*parsed), expected);
}

}  // namespace
}  // namespace ferrowind
