#include "platform/toml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::string> keys_of(const TomlTable& table) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : table) keys.push_back(key);
  return keys;
}

const TomlTable& table_at(const TomlTable& table, std::string_view key) {
  const TomlValue* value = find(table, key);
  EXPECT_NE(value, nullptr) << key;
  static const TomlTable EMPTY;
  if (value == nullptr || value->get_if<TomlTable>() == nullptr) return EMPTY;
  return *value->get_if<TomlTable>();
}

TEST(ParseToml, KeepsTheFileOrderOfKeysAtEveryLevel) {
  const auto document = parse_toml(R"(
zeta = 1
alpha = 2
mid.z = 3
mid.a = 4
inline = { y = 1, b = 2, m = 3 }

[[entries]]
name = "n"
id = "i"

[[entries]]
id = "j"

[table]
second = true
first = false

[table.sub]
c = 1
b = 2

[another]
x = 1
)");
  ASSERT_TRUE(document.ok()) << document.reason();
  EXPECT_EQ(keys_of(*document), (std::vector<std::string>{"zeta", "alpha", "mid", "inline",
                                                          "entries", "table", "another"}));
  EXPECT_EQ(keys_of(table_at(*document, "mid")), (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(keys_of(table_at(*document, "inline")), (std::vector<std::string>{"y", "b", "m"}));
  const TomlTable& table = table_at(*document, "table");
  EXPECT_EQ(keys_of(table), (std::vector<std::string>{"second", "first", "sub"}));
  EXPECT_EQ(keys_of(table_at(table, "sub")), (std::vector<std::string>{"c", "b"}));

  const TomlArray* entries = find(*document, "entries")->get_if<TomlArray>();
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), 2u);
  ASSERT_NE((*entries)[0].get_if<TomlTable>(), nullptr);
  EXPECT_EQ(keys_of(*(*entries)[0].get_if<TomlTable>()), (std::vector<std::string>{"name", "id"}));
  EXPECT_EQ(*find(*(*entries)[1].get_if<TomlTable>(), "id")->get_if<std::string>(), "j");
}

TEST(ParseToml, ConvertsEveryKindOfValue) {
  const auto document = parse_toml(R"(
text = "caf\u00e9 \"q\""
literal = 'C:\x'
hex = 0x1F
negative = -17
big = 9223372036854775807
float = 2.5
exponent = 1e300
infinite = -inf
yes = true
no = false
date = 1979-05-27
time = 07:32:00.999999999
utc = 1979-05-27T07:32:00Z
offset = 1979-05-27T00:32:00.5-07:00
local = 1979-05-27T07:32:00
list = [1, "two", [3]]
)");
  ASSERT_TRUE(document.ok()) << document.reason();
  const TomlTable& d = *document;
  EXPECT_EQ(*find(d, "text")->get_if<std::string>(), "caf\xc3\xa9 \"q\"");
  EXPECT_EQ(*find(d, "literal")->get_if<std::string>(), "C:\\x");
  EXPECT_EQ(*find(d, "hex")->get_if<std::int64_t>(), 31);
  EXPECT_EQ(*find(d, "negative")->get_if<std::int64_t>(), -17);
  EXPECT_EQ(*find(d, "big")->get_if<std::int64_t>(), 9223372036854775807LL);
  EXPECT_EQ(*find(d, "float")->get_if<double>(), 2.5);
  EXPECT_EQ(*find(d, "exponent")->get_if<double>(), 1e300);
  EXPECT_EQ(*find(d, "infinite")->get_if<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*find(d, "yes")->get_if<bool>(), true);
  EXPECT_EQ(*find(d, "no")->get_if<bool>(), false);

  const TomlDate* date = find(d, "date")->get_if<TomlDate>();
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->year, 1979);
  EXPECT_EQ(date->month, 5);
  EXPECT_EQ(date->day, 27);

  const TomlTime* time = find(d, "time")->get_if<TomlTime>();
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->hour, 7);
  EXPECT_EQ(time->minute, 32);
  EXPECT_EQ(time->second, 0);
  EXPECT_EQ(time->nanosecond, 999999999u);

  const TomlDateTime* utc = find(d, "utc")->get_if<TomlDateTime>();
  ASSERT_NE(utc, nullptr);
  EXPECT_EQ(utc->offset_minutes, 0);
  EXPECT_EQ(utc->date.day, 27);
  EXPECT_EQ(utc->time.hour, 7);

  const TomlDateTime* offset = find(d, "offset")->get_if<TomlDateTime>();
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->offset_minutes, -7 * 60);
  EXPECT_EQ(offset->time.nanosecond, 500000000u);

  const TomlDateTime* local = find(d, "local")->get_if<TomlDateTime>();
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(local->offset_minutes.has_value());

  const TomlArray* list = find(d, "list")->get_if<TomlArray>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(*(*list)[0].get_if<std::int64_t>(), 1);
  EXPECT_EQ(*(*list)[1].get_if<std::string>(), "two");
  ASSERT_NE((*list)[2].get_if<TomlArray>(), nullptr);
  EXPECT_EQ(*(*(*list)[2].get_if<TomlArray>())[0].get_if<std::int64_t>(), 3);

  EXPECT_EQ(find(d, "missing"), nullptr);
}

TEST(ParseToml, ReportsTheParsersDescriptionAndPosition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"name =\n",
       "Error while parsing key-value pair: expected value, saw '\\n' (line 1, column 7)"},
      {"name = \"x\"\nname = \"y\"\n",
       "Error while parsing key-value pair: cannot redefine existing string 'name' (line 2, "
       "column 8)"},
      // Letters the parser's non-ASCII white-space lookup once mishandled, and a table header
      // that once tripped its key assertion.
      {"k\u03a3 = 1\n",
       "Error while parsing key-value pair: expected '=', saw '\u03a3' (line 1, "
       "column 2)"},
      {"a = 1 \u30a2\n",
       "Error while parsing key-value pair: expected a comment or whitespace, saw '\u30a2' (line "
       "1, column 7)"},
      {"[&]\n",
       "Error while parsing key: expected bare key starting character or string delimiter, saw "
       "'&' (line 1, column 2)"},
  };
  for (const auto& [text, reason] : cases) {
    const auto document = parse_toml(text);
    ASSERT_FALSE(document.ok()) << text;
    EXPECT_EQ(document.reason(), reason);
  }
  const auto huge = parse_toml("n = 99999999999999999999\n");
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.reason().find("64 bits"), std::string::npos) << huge.reason();
  EXPECT_NE(huge.reason().find("(line 1, column "), std::string::npos) << huge.reason();
}

TEST(ParseToml, EmptyDocumentIsAnEmptyTable) {
  const auto document = parse_toml("");
  ASSERT_TRUE(document.ok());
  EXPECT_TRUE(document->empty());
}

TEST(TomlBasicString, EscapesBackslashesQuotesAndControlsAndKeepsUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"Core", "\"Core\""},
      {"C:\\Games\\KSA", "\"C:\\\\Games\\\\KSA\""},
      {"Bob's \"Mod\"", "\"Bob's \\\"Mod\\\"\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
  };
  for (const auto& [text, rendered] : cases) {
    EXPECT_EQ(toml_basic_string(text), rendered) << text;
    // Whatever is rendered reads back as the same text.
    const auto document = parse_toml("v = " + toml_basic_string(text));
    ASSERT_TRUE(document.ok()) << document.reason();
    EXPECT_EQ(*find(*document, "v")->get_if<std::string>(), text);
  }
  for (char control = 0; control < 0x20; ++control) {
    const std::string text = std::string("x") + control + "y";
    const auto document = parse_toml("v = " + toml_basic_string(text));
    ASSERT_TRUE(document.ok()) << int(control) << ": " << document.reason();
    EXPECT_EQ(*find(*document, "v")->get_if<std::string>(), text);
  }
}

}  // namespace
}  // namespace platform
