// TOML on toml++. Documents are parsed by toml++ and copied into our own tree; toml++ keeps
// tables as maps sorted by key, so each table's keys are put back in the order they stand in
// the file, by their source position. toml++ also renders basic strings for the files we write.
#include "platform/toml.h"

#include <toml++/toml.h>

#include <algorithm>
#include <exception>
#include <sstream>

namespace platform {
namespace {

TomlValue convert(const toml::node& node);
TomlValue convert_data(const toml::node& node);

TomlPosition position(const toml::source_position& where) {
  return {where.line, where.column};
}

TomlSpan span(const toml::source_region& region) {
  return {position(region.begin), position(region.end)};
}

TomlTable convert_table(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  entries.reserve(table.size());
  for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position& left = a.first->source().begin;
    const toml::source_position& right = b.first->source().begin;
    if (left.line != right.line) return left.line < right.line;
    return left.column < right.column;
  });
  TomlTable converted;
  converted.reserve(entries.size());
  for (const auto& [key, node] : entries) {
    TomlValue value = convert(*node);
    value.key_span = span(key->source());
    converted.push_back({std::string(key->str()), std::move(value)});
  }
  return converted;
}

TomlDate convert_date(const toml::date& date) {
  return {date.year, date.month, date.day};
}

TomlTime convert_time(const toml::time& time) {
  return {time.hour, time.minute, time.second, time.nanosecond};
}

TomlValue convert(const toml::node& node) {
  TomlValue value = convert_data(node);
  value.span = span(node.source());
  return value;
}

TomlValue convert_data(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return {convert_table(*node.as_table())};
    case toml::node_type::array: {
      TomlArray array;
      array.reserve(node.as_array()->size());
      for (const toml::node& element : *node.as_array()) array.push_back(convert(element));
      return {std::move(array)};
    }
    case toml::node_type::string:
      return {node.as_string()->get()};
    case toml::node_type::integer:
      return {node.as_integer()->get()};
    case toml::node_type::floating_point:
      return {node.as_floating_point()->get()};
    case toml::node_type::boolean:
      return {node.as_boolean()->get()};
    case toml::node_type::date:
      return {convert_date(node.as_date()->get())};
    case toml::node_type::time:
      return {convert_time(node.as_time()->get())};
    case toml::node_type::date_time: {
      const toml::date_time& value = node.as_date_time()->get();
      TomlDateTime date_time{convert_date(value.date), convert_time(value.time), std::nullopt};
      if (value.offset) date_time.offset_minutes = value.offset->minutes;
      return {date_time};
    }
    case toml::node_type::none:
      break;
  }
  return {std::string()};  // toml++ never puts an empty node in a parsed document
}

}  // namespace

const TomlValue* find(const TomlTable& table, std::string_view key) {
  for (const auto& [name, value] : table) {
    if (name == key) return &value;
  }
  return nullptr;
}

Result<TomlTable> parse_toml(std::string_view text) {
  TomlPosition ignored;
  return parse_toml(text, ignored);
}

Result<TomlTable> parse_toml(std::string_view text, TomlPosition& error_at) {
  try {
    const toml::table document = toml::parse(text);
    return convert_table(document);
  } catch (const toml::parse_error& error) {
    const toml::source_position& where = error.source().begin;
    error_at = position(where);
    return Failure{std::string(error.description()) + " (line " + std::to_string(where.line) +
                   ", column " + std::to_string(where.column) + ")"};
  } catch (const std::exception& error) {
    return Failure{error.what()};
  }
}

std::string toml_basic_string(std::string_view text) {
  std::ostringstream out;
  out << toml::toml_formatter{toml::value<std::string>{std::string(text)},
                              toml::format_flags::allow_unicode_strings};
  return out.str();
}

}  // namespace platform
