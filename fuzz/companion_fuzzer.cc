// Fuzzes the companion descriptor readers with arbitrary TOML text: the dependency lists as both
// readers go through them, and the metadata display with every value form. Whatever the file
// holds, the entries handed out are trimmed and named, the shown text is UTF-8 without raw
// control characters where it is quoted, and every float reads back to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "manager/mods/companion.h"
#include "manager/mods/value_format.h"
#include "platform/toml.h"
#include "platform/unicode.h"

using fuzzing::require;

namespace {

void check_quoted(const std::string& quoted) {
  require(quoted.size() >= 2, "quoted text has its quotes");
  require(quoted.front() == quoted.back() && (quoted.front() == '\'' || quoted.front() == '"'),
          "quoted text opens and closes with the same quote");
  require(fuzzing::is_utf8(quoted), "quoted text is UTF-8");
  for (const char c : quoted) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7F, "quoted text holds no raw control character");
  }
}

void check_float(double value) {
  const std::string shown = ferrowind::float_form(value);
  if (std::isnan(value)) {
    require(shown == "nan", "a NaN shows as nan");
    return;
  }
  const double back = std::strtod(shown.c_str(), nullptr);
  require(back == value && std::signbit(back) == std::signbit(value),
          "a float shown reads back to the same value");
}

// Shows every value and every key the way the metadata display would, all the way down.
void walk(const platform::TomlValue& value) {
  const std::string shown = ferrowind::value_form(value);
  require(fuzzing::is_utf8(shown), "a value's form is UTF-8");
  require(!ferrowind::type_name(value).empty(), "every value kind has a name");
  if (const auto* number = value.get_if<double>()) check_float(*number);
  if (const auto* text = value.get_if<std::string>()) {
    require(shown == *text, "a string shows unchanged");
    check_quoted(ferrowind::quoted_text(*text));
  }
  if (const auto* array = value.get_if<platform::TomlArray>()) {
    for (const auto& item : *array) walk(item);
  }
  if (const auto* table = value.get_if<platform::TomlTable>()) {
    for (const auto& [key, item] : *table) {
      const std::string display = ferrowind::display_key(key);
      require(fuzzing::is_utf8(display), "a display key is UTF-8");
      require(display.find('_') == std::string::npos, "a display key has no underscore");
      check_quoted(ferrowind::quoted_text(key));
      walk(item);
    }
    const ferrowind::Ledger::Entries rows = ferrowind::metadata_entries(*table);
    require(rows.size() <= table->size(), "no more display rows than keys");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = i + 1; j < rows.size(); ++j) {
        require(rows[i].first != rows[j].first, "display keys are shown once");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const platform::Result<platform::TomlTable> document = platform::parse_toml(input);
  if (!document.ok()) {
    require(fuzzing::is_utf8(document.reason()), "a syntax failure's reason is UTF-8");
    return 0;
  }

  // The dependency lists: required entries before optional ones, each named and trimmed.
  std::vector<ferrowind::DependencyEntry> entries;
  const platform::Status read =
      ferrowind::read_dependencies(*document, [&](const ferrowind::DependencyEntry& entry) {
        require(!entry.name.empty(), "a dependency entry is named");
        require(platform::trim_white_space(entry.name) == entry.name, "a name is trimmed");
        require(platform::trim_white_space(entry.link) == entry.link, "a link is trimmed");
        require(entries.empty() || entries.back().kind <= entry.kind,
                "required entries come before optional ones");
        entries.push_back(entry);
        return true;
      });
  if (!read.ok()) require(fuzzing::is_utf8(read.reason()), "a reading failure's reason is UTF-8");

  // A reader that stops at the first entry sees exactly one, and that is a success.
  std::size_t seen = 0;
  const platform::Status stopped =
      ferrowind::read_dependencies(*document, [&](const ferrowind::DependencyEntry& entry) {
        require(entry.name == entries.front().name, "the first entry is the same on every reading");
        ++seen;
        return false;
      });
  require(seen == (entries.empty() ? 0 : 1), "stopping after the first entry sees one");
  if (!entries.empty()) require(stopped.ok(), "stopping the reading is a success");

  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  const std::string brackets = ferrowind::bracket_form(names);
  require(brackets.front() == '[' && brackets.back() == ']', "bracket form is in brackets");

  // The metadata display, and every other value of the document in its display form.
  walk(platform::TomlValue{*document});
  return 0;
}
