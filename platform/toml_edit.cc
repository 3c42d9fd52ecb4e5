// In-place edits of TOML text: the parser (toml.cc) says where each key and value stands, and
// only those bytes change. Every edit is read back and compared with the document it should
// give, so an edit that would land in the wrong table or change anything else is refused rather
// than written.
#include "platform/toml_edit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "platform/files.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// The text's lines: where each starts, and byte offsets of parser positions.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    // The parser does not count a byte-order mark as part of the first line.
    const std::size_t first = text.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    starts_.push_back(first);
    for (std::size_t i = first; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }

  std::uint32_t count() const { return static_cast<std::uint32_t>(starts_.size()); }

  // Where line `line` (from 1) starts; the end of the text past the last line.
  std::size_t start(std::uint32_t line) const {
    return line >= 1 && line <= count() ? starts_[line - 1] : text_.size();
  }

  // Just past line `line`'s line end.
  std::size_t after(std::uint32_t line) const { return start(line + 1); }

  // The line without its line end.
  std::string_view line(std::uint32_t line) const {
    std::string_view whole = text_.substr(start(line), after(line) - start(line));
    while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r')) whole.remove_suffix(1);
    return whole;
  }

  // The byte offset of a position: its column counts code points.
  std::size_t offset(TomlPosition position) const {
    std::size_t at = start(position.line);
    for (std::uint32_t column = 1; column < position.column && at < text_.size(); ++column) {
      ++at;
      while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

std::string_view line_end_of(std::string_view text) {
  if (text.find("\r\n") != std::string_view::npos) return "\r\n";
  if (text.find('\n') != std::string_view::npos) return "\n";
  return NATIVE_LINE_END;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// A key as TOML writes it: bare when it may be, else a basic string.
std::string key_text(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return bare ? std::string(key) : toml_basic_string(key);
}

Result<std::string> value_text(const TomlValue& value) {
  if (const auto* text = value.get_if<std::string>()) return toml_basic_string(*text);
  if (const auto* number = value.get_if<std::int64_t>()) return std::to_string(*number);
  if (const auto* flag = value.get_if<bool>()) return std::string(*flag ? "true" : "false");
  if (const auto* array = value.get_if<TomlArray>()) {
    std::string text = "[";
    for (const TomlValue& element : *array) {
      auto written = value_text(element);
      if (!written) return written;
      text += (text.size() > 1 ? ", " : "") + *written;
    }
    return text + "]";
  }
  return Failure{"only strings, integers, booleans and arrays of them can be written"};
}

// The entry of `key` in `table`, or nullptr.
template <typename Table>
auto entry_in(Table& table, std::string_view key) -> decltype(&*table.begin()) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const TomlEntry& entry) { return entry.first == key; });
  return found == table.end() ? nullptr : &*found;
}

bool same(const TomlValue& a, const TomlValue& b);

// Tables are compared by their keys, whatever their order.
bool same_table(const TomlTable& a, const TomlTable& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const TomlEntry& entry) {
    const TomlValue* other = find(b, entry.first);
    return other != nullptr && same(entry.second, *other);
  });
}

bool same(const TomlValue& a, const TomlValue& b) {
  if (a.data.index() != b.data.index()) return false;
  if (const auto* table = a.get_if<TomlTable>()) return same_table(*table, *b.get_if<TomlTable>());
  if (const auto* array = a.get_if<TomlArray>()) {
    const TomlArray& other = *b.get_if<TomlArray>();
    return std::equal(array->begin(), array->end(), other.begin(), other.end(), same);
  }
  if (const auto* number = a.get_if<double>()) {
    const double other = *b.get_if<double>();
    return *number == other || (std::isnan(*number) && std::isnan(other));
  }
  return std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, TomlTable> || std::is_same_v<T, TomlArray>) {
          return false;  // handled above
        } else {
          return value == *b.get_if<T>();
        }
      },
      a.data);
}

// The document `before` with `edit` made, as the edited text must read; nullopt when the edit's
// table is there but is no table.
std::optional<TomlTable> edited_document(TomlTable before, const TomlEdit& edit) {
  TomlTable* table = &before;
  if (!edit.table.empty()) {
    TomlEntry* entry = entry_in(before, edit.table);
    if (entry == nullptr) {
      if (edit.kind != TomlEdit::Kind::set) return before;
      before.push_back({edit.table, TomlValue{TomlTable{}}});
      entry = &before.back();
    }
    table = std::get_if<TomlTable>(&entry->second.data);
    if (table == nullptr) return std::nullopt;
  }
  std::erase_if(*table, [&](const TomlEntry& entry) { return entry.first == edit.key; });
  if (edit.kind == TomlEdit::Kind::set) table->push_back({edit.key, edit.value});
  return before;
}

// The ways one edit can be written into the text; the first that reads back right is taken.
std::vector<std::string> candidate_texts(std::string_view text, const TomlTable& document,
                                         const TomlEdit& edit, const std::string& value) {
  const Lines lines(text);
  const std::string line_end(line_end_of(text));
  const std::string new_line = key_text(edit.key) + " = " + value + line_end;
  const bool ends_open = !text.empty() && text.back() != '\n';
  auto insert_at = [&](std::size_t at) {
    std::string edited(text);
    edited.insert(at, (at == text.size() && ends_open ? line_end : "") + new_line);
    return edited;
  };
  auto appended_table = [&] {
    std::string edited(text);
    if (ends_open) edited += line_end;
    if (!edited.empty()) edited += line_end;
    return edited + "[" + key_text(edit.table) + "]" + line_end + new_line;
  };

  const TomlTable* table = &document;
  const TomlEntry* table_entry = nullptr;
  if (!edit.table.empty()) {
    table_entry = entry_in(document, edit.table);
    if (table_entry == nullptr) return {appended_table()};
    table = table_entry->second.get_if<TomlTable>();
    if (table == nullptr) return {};
  }
  const TomlEntry* entry = entry_in(*table, edit.key);
  if (entry == nullptr) {
    if (table_entry == nullptr) return {insert_at(lines.start(1))};
    // Below the header; a table only made by headers of its sub-tables gets a header of its own.
    return {insert_at(lines.after(table_entry->second.span.end.line)), appended_table()};
  }

  const std::size_t value_begin = lines.offset(entry->second.span.begin);
  const std::size_t value_end = lines.offset(entry->second.span.end);
  if (edit.kind == TomlEdit::Kind::set) {
    std::string edited(text);
    edited.replace(value_begin, value_end - value_begin, value);
    return {edited};
  }
  // An entry is removed or commented out by whole lines, so it must have them to itself.
  const std::uint32_t first = entry->second.key_span.begin.line;
  const std::uint32_t last = entry->second.span.end.line;
  const std::size_t key_begin = lines.offset(entry->second.key_span.begin);
  const std::string_view before = text.substr(lines.start(first), key_begin - lines.start(first));
  std::string_view after = lines.line(last);
  after.remove_prefix(std::min(after.size(), value_end - lines.start(last)));
  const std::size_t comment = after.find('#');
  if (!is_blank(before) || !is_blank(after.substr(0, comment))) return {};
  std::string edited(text);
  if (edit.kind == TomlEdit::Kind::remove) {
    edited.erase(lines.start(first), lines.after(last) - lines.start(first));
  } else {
    for (std::uint32_t line = last; line >= first; --line) edited.insert(lines.start(line), "# ");
  }
  return {edited};
}

Result<std::string> edit_once(std::string_view text, const TomlEdit& edit) {
  const auto document = parse_toml(text);
  if (!document) return Failure{document.reason()};
  std::string value;
  if (edit.kind == TomlEdit::Kind::set) {
    auto written = value_text(edit.value);
    if (!written) return written;
    value = std::move(*written);
  }
  const std::string where = edit.table.empty() ? "" : " in [" + edit.table + "]";
  const std::optional<TomlTable> wanted = edited_document(*document, edit);
  if (!wanted) return Failure{"'" + edit.table + "' is not a table"};
  if (same_table(*wanted, *document)) return std::string(text);
  for (const std::string& candidate : candidate_texts(text, *document, edit, value)) {
    const auto read_back = parse_toml(candidate);
    if (read_back && same_table(*read_back, *wanted)) return candidate;
  }
  return Failure{"'" + edit.key + "'" + where + " cannot be changed where it stands"};
}

}  // namespace

Result<std::string> edit_toml(std::string_view text, const std::vector<TomlEdit>& edits) {
  std::string edited(text);
  for (const TomlEdit& edit : edits) {
    auto next = edit_once(edited, edit);
    if (!next) return next;
    edited = std::move(*next);
  }
  return edited;
}

Result<std::string> comment_out_broken_lines(std::string_view text,
                                             std::vector<CommentedLine>& commented) {
  std::string current(text);
  for (;;) {
    TomlPosition at;
    const auto parsed = parse_toml(current, at);
    if (parsed) return current;
    const Lines lines(current);
    const std::string_view line = lines.line(at.line);
    const std::size_t start = line.find_first_not_of(" \t");
    if (at.line < 1 || at.line > lines.count() || start == std::string_view::npos ||
        line[start] == '#') {
      return Failure{parsed.reason()};
    }
    current.insert(lines.start(at.line), "# ");
    commented.push_back({at.line, parsed.reason()});
  }
}

}  // namespace platform
