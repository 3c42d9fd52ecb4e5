// TOML on toml++: documents are read into our own tree, which keeps the file's key order
// (toml++ itself keeps tables as sorted maps), and values are rendered as TOML text for the
// small files the program writes key by key in its own order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace platform {

struct TomlDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const TomlDate&) const = default;
};

struct TomlTime {
  int hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  bool operator==(const TomlTime&) const = default;
};

struct TomlDateTime {
  TomlDate date;
  TomlTime time;
  std::optional<int> offset_minutes;  // absent for a local date-time; Z is 0
  bool operator==(const TomlDateTime&) const = default;
};

// Where a key or a value stands in the text: a 1-based line and column, the column counted in
// code points (a byte-order mark before the first line is not counted).
struct TomlPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// From `begin` up to just before `end`.
struct TomlSpan {
  TomlPosition begin;
  TomlPosition end;
};

struct TomlValue;
using TomlArray = std::vector<TomlValue>;
struct TomlEntry;
// Key/value pairs in the order the keys stand in the file.
using TomlTable = std::vector<TomlEntry>;

struct TomlValue {
  std::variant<std::string, std::int64_t, double, bool, TomlDate, TomlTime, TomlDateTime, TomlArray,
               TomlTable>
      data;
  // Where the value stands in the parsed text (for a table that a header opens, that header; for
  // one made by dotted keys, the first of them), and where its key does when it is a table's.
  // Not part of the value: documents built in the program have none.
  TomlSpan span{};
  TomlSpan key_span{};

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
};

// One key/value pair of a table. A struct and not std::pair: clang with libstdc++ rejects a
// std::pair holding a TomlValue inside a TomlValue (the pair's C++20 constructors ask whether
// TomlValue is default-constructible while the pair itself is still incomplete).
struct TomlEntry {
  std::string first;
  TomlValue second;
};

// The value stored under `key`, or nullptr.
const TomlValue* find(const TomlTable& table, std::string_view key);

// Parses a whole document. Fails with the parser's description and position, e.g.
// "Error while parsing key-value pair: expected value, saw '\n' (line 1, column 5)".
Result<TomlTable> parse_toml(std::string_view text);

// The same; when parsing fails, `error_at` receives where the parser stopped.
Result<TomlTable> parse_toml(std::string_view text, TomlPosition& error_at);

// `text` as a TOML basic string: "..." with backslashes, quotes and control characters
// escaped and all other UTF-8 kept as it is.
std::string toml_basic_string(std::string_view text);

}  // namespace platform
