// Member names are never trusted: each becomes a list of plain name parts below the target, with
// whatever the file system would read differently (a separator, a stream name, a dropped
// trailing dot, a device) taken out or made harmless. Creating the files is left to the target
// tree; here is only text.
#include "platform/zip_member_names.h"

#include <algorithm>
#include <utility>

#include "platform/unicode.h"

namespace platform {
namespace {

bool is_separator(char c, const MemberNameRules& rules) {
  return rules.separators.find(c) != std::string_view::npos;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Upper-cases ASCII letters only; other bytes (UTF-8 included) stay.
std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A device name opens the device whatever follows its first dot, and spaces before that dot
// do not count.
bool is_device_name(std::string_view part, const MemberNameRules& rules) {
  if (rules.device_names.empty()) return false;
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = ascii_upper(stem);
  return std::find(rules.device_names.begin(), rules.device_names.end(), upper) !=
         rules.device_names.end();
}

// Turns one part of a member path into a name the file system can hold; false when the part
// must be dropped.
bool clean_part(std::string& part, const MemberNameRules& rules) {
  for (char& c : part) {
    if (rules.replaced.find(c) != std::string_view::npos) c = '_';
  }
  // A system that drops trailing dots and spaces itself would make "..." or "a." alias others.
  if (rules.drops_trailing_dots_and_spaces) {
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
  }
  if (is_device_name(part, rules)) part = '_' + part;
  return !part.empty() && part != "." && part != "..";
}

}  // namespace

MemberPath member_path(std::string_view name, const MemberNameRules& rules) {
  MemberPath path;
  path.folder = !name.empty() && is_separator(name.back(), rules);
  if (name.size() >= 2 && name[1] == ':' && is_ascii_letter(name[0])) name.remove_prefix(2);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end], rules)) ++end;
    std::string part(name.substr(start, end - start));
    if (clean_part(part, rules)) path.parts.push_back(std::move(part));
    start = end + 1;
  }
  return path;
}

bool is_kept_name(std::string_view part, const MemberNameRules& rules) {
  if (part.find('\0') != std::string_view::npos) return false;
  if (std::any_of(part.begin(), part.end(), [&](char c) { return is_separator(c, rules); })) {
    return false;
  }
  std::string cleaned(part);
  return clean_part(cleaned, rules) && cleaned == part;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  return text;
}

std::string same_file_key(const std::vector<std::string>& parts, const MemberNameRules& rules) {
  const std::string path = joined(parts, parts.size());
  return rules.ignores_case ? simple_upper_case(path) : path;
}

}  // namespace platform
