// Version order. SpaceDock's list of a mod's versions is the authority; the texts are read only
// for a mod that Ferrowind did not install, whose version is what its mod.toml says.
#include "manager/spacedock/version_order.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/unicode.h"

namespace ferrowind {
namespace {

struct Part {
  bool number = false;
  std::string text;  // a number without its leading zeros, or a lower-cased word
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_separator(char c) {
  return c == '.' || c == '-' || c == '_' || c == '+' || c == ' ';
}

std::vector<Part> parts_of(std::string_view text) {
  if (text.size() > 1 && (text[0] == 'v' || text[0] == 'V') && is_digit(text[1])) {
    text.remove_prefix(1);
  }
  std::vector<Part> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    const bool number = is_digit(text[i]);
    const std::size_t start = i;
    while (i < text.size() && !is_separator(text[i]) && is_digit(text[i]) == number) ++i;
    std::string part(text.substr(start, i - start));
    if (number) {
      part.erase(0, std::min(part.find_first_not_of('0'), part.size()));
    } else {
      part = platform::to_lower(part);
    }
    parts.push_back({number, std::move(part)});
  }
  return parts;
}

int compare_parts(const Part& a, const Part& b) {
  if (a.number != b.number) return a.number ? 1 : -1;
  if (a.number && a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
  return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
}

// What the parts from `from` on make of a version that the other has ended before: zeros nothing,
// a number newer, a word older.
int rest_weight(const std::vector<Part>& parts, std::size_t from) {
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!parts[i].number) return -1;
    if (!parts[i].text.empty()) return 1;
  }
  return 0;
}

// The place of the version with that id in the mod's list; the list's size when it is not there.
std::size_t place_of(const SpaceDockMod& mod, std::int64_t id) {
  const auto found =
      std::find_if(mod.versions.begin(), mod.versions.end(),
                   [&](const SpaceDockVersion& version) { return version.id == id; });
  return static_cast<std::size_t>(found - mod.versions.begin());
}

}  // namespace

int compare_version_texts(std::string_view a, std::string_view b) {
  const std::vector<Part> one = parts_of(a);
  const std::vector<Part> other = parts_of(b);
  const std::size_t common = std::min(one.size(), other.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const int order = compare_parts(one[i], other[i]); order != 0) return order;
  }
  return rest_weight(one, common) - rest_weight(other, common);
}

bool is_newer_version(const SpaceDockMod& mod, std::int64_t candidate, std::int64_t installed) {
  const std::size_t candidate_place = place_of(mod, candidate);
  const std::size_t installed_place = place_of(mod, installed);
  if (candidate_place < mod.versions.size() && installed_place < mod.versions.size()) {
    return candidate_place < installed_place;  // newest first
  }
  return candidate > installed;
}

bool default_is_newer_than(const SpaceDockMod& mod, std::string_view installed) {
  const SpaceDockVersion& latest = default_version(mod);
  for (const SpaceDockVersion& version : mod.versions) {
    if (version.friendly_version == installed) {
      return is_newer_version(mod, latest.id, version.id);
    }
  }
  return compare_version_texts(latest.friendly_version, installed) > 0;
}

}  // namespace ferrowind
