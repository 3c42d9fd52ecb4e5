// Turns companion descriptor values into the text the check shows: quoted names, metadata
// values and display keys. Strings inside brackets are quoted and escaped the way a reader
// expects from a programmer's listing ('a\\b', "Bob's Mod"); floats use the shortest digits
// that read back to the same value.
#include "manager/mods/value_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <variant>

#include "platform/unicode.h"

namespace ferrowind {
namespace {

// Characters that would not show as themselves: control characters (C0, DEL, C1), separators
// and white space other than the plain space, and the common invisible format characters.
bool is_unprintable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp != U' ' && platform::is_white_space(cp)) return true;
  static constexpr std::array<std::pair<char32_t, char32_t>, 14> FORMAT_CHARACTERS = {{
      {0x00AD, 0x00AD},
      {0x0600, 0x0605},
      {0x061C, 0x061C},
      {0x06DD, 0x06DD},
      {0x070F, 0x070F},
      {0x180E, 0x180E},
      {0x200B, 0x200F},
      {0x202A, 0x202E},
      {0x2060, 0x2064},
      {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},
      {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  }};
  for (const auto& [first, last] : FORMAT_CHARACTERS) {
    if (cp >= first && cp <= last) return true;
  }
  return false;
}

std::string escaped(char32_t cp) {
  char buffer[16];
  if (cp <= 0xFF) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
  } else if (cp <= 0xFFFF) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(cp));
  }
  return buffer;
}

std::string two_digits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string date_form(const platform::TomlDate& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

// Fractions are kept to the microsecond (truncated), and shown only when there is one.
std::string time_form(const platform::TomlTime& time) {
  std::string text =
      two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second);
  const std::uint32_t microseconds = time.nanosecond / 1000;
  if (microseconds != 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, ".%06u", static_cast<unsigned>(microseconds));
    text += buffer;
  }
  return text;
}

std::string date_time_form(const platform::TomlDateTime& date_time) {
  std::string text = date_form(date_time.date) + " " + time_form(date_time.time);
  if (date_time.offset_minutes) {
    const int offset = *date_time.offset_minutes;
    const int magnitude = std::abs(offset);
    text +=
        (offset < 0 ? "-" : "+") + two_digits(magnitude / 60) + ":" + two_digits(magnitude % 60);
  }
  return text;
}

// A value inside an array or table: strings quoted, everything else in its own form.
std::string nested_form(const platform::TomlValue& value) {
  if (const auto* text = value.get_if<std::string>()) return quoted_text(*text);
  return value_form(value);
}

}  // namespace

std::string quoted_text(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string result(1, quote);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // TOML strings are valid UTF-8; a stray byte is taken as itself so that nothing is lost.
    const char32_t cp =
        platform::next_code_point(text, i).value_or(static_cast<unsigned char>(text[start]));
    if (cp == static_cast<char32_t>(quote) || cp == U'\\') {
      result += '\\';
      result += static_cast<char>(cp);
    } else if (cp == U'\t') {
      result += "\\t";
    } else if (cp == U'\n') {
      result += "\\n";
    } else if (cp == U'\r') {
      result += "\\r";
    } else if (is_unprintable(cp)) {
      result += escaped(cp);
    } else {
      result.append(text.substr(start, i - start));
    }
  }
  result += quote;
  return result;
}

std::string bracket_form(const std::vector<std::string>& names) {
  std::string result = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) result += ", ";
    result += quoted_text(names[i]);
  }
  return result + "]";
}

std::string float_form(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // The shortest round-trip digits, in exponent form: "-1.2345e+17", "5e-01", "-0e+00".
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc{}) return "nan";
  const std::string scientific(buffer, end);
  const std::size_t e_at = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e_at + 1);
  if (exponent < -4 || exponent >= 16) return scientific;

  const bool negative = scientific.front() == '-';
  std::string digits;
  for (char c : scientific.substr(0, e_at)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  std::string fixed;
  if (exponent >= 0) {
    const std::size_t whole_length = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole_length) {
      fixed = digits + std::string(whole_length - digits.size(), '0') + ".0";
    } else {
      fixed = digits.substr(0, whole_length) + "." + digits.substr(whole_length);
    }
  } else {
    fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return negative ? "-" + fixed : fixed;
}

std::string value_form(const platform::TomlValue& value) {
  if (const auto* text = value.get_if<std::string>()) return *text;
  if (const auto* integer = value.get_if<std::int64_t>()) return std::to_string(*integer);
  if (const auto* number = value.get_if<double>()) return float_form(*number);
  if (const auto* flag = value.get_if<bool>()) return *flag ? "True" : "False";
  if (const auto* date = value.get_if<platform::TomlDate>()) return date_form(*date);
  if (const auto* time = value.get_if<platform::TomlTime>()) return time_form(*time);
  if (const auto* date_time = value.get_if<platform::TomlDateTime>()) {
    return date_time_form(*date_time);
  }
  if (const auto* array = value.get_if<platform::TomlArray>()) {
    std::string result = "[";
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) result += ", ";
      result += nested_form((*array)[i]);
    }
    return result + "]";
  }
  const auto& table = std::get<platform::TomlTable>(value.data);
  std::string result = "{";
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) result += ", ";
    result += quoted_text(table[i].first) + ": " + nested_form(table[i].second);
  }
  return result + "}";
}

std::string_view type_name(const platform::TomlValue& value) {
  // One overload per kind: a kind added to TomlValue without a name here does not compile.
  struct KindName {
    std::string_view operator()(const std::string&) const { return "str"; }
    std::string_view operator()(std::int64_t) const { return "int"; }
    std::string_view operator()(double) const { return "float"; }
    std::string_view operator()(bool) const { return "bool"; }
    std::string_view operator()(const platform::TomlDate&) const { return "date"; }
    std::string_view operator()(const platform::TomlTime&) const { return "time"; }
    std::string_view operator()(const platform::TomlDateTime&) const { return "datetime"; }
    std::string_view operator()(const platform::TomlArray&) const { return "list"; }
    std::string_view operator()(const platform::TomlTable&) const { return "dict"; }
  };
  return std::visit(KindName{}, value.data);
}

std::string display_key(std::string_view key) {
  std::string spaced(key);
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  return platform::title_case(spaced);
}

Ledger::Entries metadata_entries(const platform::TomlTable& metadata) {
  Ledger::Entries entries;
  for (const auto& [key, value] : metadata) {
    // Keys and plain string values are shown as they are, but for what would act on the
    // console; the bracket forms escape their strings already.
    std::string shown_key = platform::printable(display_key(key));
    std::string shown_value =
        value.get_if<std::string>() ? platform::printable(value_form(value)) : value_form(value);
    bool replaced = false;
    for (auto& entry : entries) {
      if (entry.first == shown_key) {
        entry.second = std::move(shown_value);
        replaced = true;
        break;
      }
    }
    if (!replaced) entries.emplace_back(std::move(shown_key), std::move(shown_value));
  }
  return entries;
}

}  // namespace ferrowind
