// The mod list file: written key by key in a fixed order, and read back entry by entry as
// strictly as a download, since it comes from another machine or a hand edit.
#include "manager/mods/mod_list.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "manager/mods/game_layout.h"
#include "manager/mods/install_records.h"
#include "platform/https.h"
#include "platform/sha256.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

constexpr std::int64_t MOD_LIST_FORMAT = 1;

constexpr std::string_view HEAD_COMMENT =
    "# A Ferrowind mod list: \"Ferrowind import FILE\" makes a game's mods match it.\n";

constexpr std::array ENTRY_KEYS = {
    std::string_view("folder"),    std::string_view("name"),
    std::string_view("version"),   std::string_view("enabled"),
    std::string_view("spacedock"), std::string_view("spacedock_version"),
    std::string_view("link"),      std::string_view("sha256"),
    std::string_view("size"),
};

std::string key_line(std::string_view key, const std::string& value) {
  return std::string(key) + " = " + value + "\n";
}

std::string quoted_key(std::string_view key) {
  return "'" + std::string(key) + "'";
}

// The entry's value of `key` with the type T: absent when the key is missing, a failure when its
// value has another type.
template <typename T>
platform::Result<std::optional<T>> optional_field(const platform::TomlTable& entry,
                                                  std::string_view key, std::string_view type) {
  const platform::TomlValue* value = platform::find(entry, key);
  if (value == nullptr) return std::optional<T>();
  const T* typed = value->get_if<T>();
  if (typed == nullptr) return platform::Failure{quoted_key(key) + " is not " + std::string(type)};
  return std::optional<T>(*typed);
}

template <typename T>
platform::Result<T> required_field(const platform::TomlTable& entry, std::string_view key,
                                   std::string_view type) {
  auto value = optional_field<T>(entry, key, type);
  if (!value) return platform::Failure{value.reason()};
  if (!*value) return platform::Failure{quoted_key(key) + " is missing"};
  return std::move(**value);
}

platform::Result<std::optional<std::int64_t>> optional_id(const platform::TomlTable& entry,
                                                          std::string_view key) {
  auto id = optional_field<std::int64_t>(entry, key, "an integer");
  if (id && *id && **id <= 0) return platform::Failure{quoted_key(key) + " is not positive"};
  return id;
}

// The folder of an entry, read first so that the entry's other problems can name it.
platform::Result<std::string> entry_folder(const platform::TomlTable& entry) {
  auto folder = required_field<std::string>(entry, "folder", "a string");
  if (!folder) return folder;
  if (!is_plain_name(*folder)) return platform::Failure{"'folder' is not a plain folder name"};
  if (is_core_folder(*folder)) {
    return platform::Failure{"'folder' names the core folder, the game's own content"};
  }
  return folder;
}

// One entry, its folder already read; fails with the reason.
platform::Result<ModListEntry> parse_entry(const platform::TomlTable& entry, std::string folder) {
  for (const platform::TomlEntry& key : entry) {
    if (std::find(ENTRY_KEYS.begin(), ENTRY_KEYS.end(), key.first) == ENTRY_KEYS.end()) {
      return platform::Failure{"unknown key " + quoted_key(key.first)};
    }
  }
  ModListEntry read;
  read.folder = std::move(folder);
  auto name = required_field<std::string>(entry, "name", "a string");
  if (!name) return platform::Failure{name.reason()};
  read.name = std::move(*name);
  auto version = optional_field<std::string>(entry, "version", "a string");
  if (!version) return platform::Failure{version.reason()};
  read.version = std::move(*version);
  auto enabled = optional_field<bool>(entry, "enabled", "true or false");
  if (!enabled) return platform::Failure{enabled.reason()};
  read.enabled = enabled->value_or(true);

  auto mod = optional_id(entry, "spacedock");
  if (!mod) return platform::Failure{mod.reason()};
  auto mod_version = optional_id(entry, "spacedock_version");
  if (!mod_version) return platform::Failure{mod_version.reason()};
  if (mod->has_value() != mod_version->has_value()) {
    return platform::Failure{"'spacedock' and 'spacedock_version' go together"};
  }
  read.spacedock = *mod;
  read.spacedock_version = *mod_version;
  auto link = optional_field<std::string>(entry, "link", "a string");
  if (!link) return platform::Failure{link.reason()};
  if (*link) {
    if (read.spacedock) return platform::Failure{"it names both a SpaceDock mod and a link"};
    if (auto refused = platform::refused_link_reason(**link)) {
      return platform::Failure{"'link': " + *refused};
    }
  }
  read.link = std::move(*link);

  auto sha256 = optional_field<std::string>(entry, "sha256", "a string");
  if (!sha256) return platform::Failure{sha256.reason()};
  if (*sha256) {
    if (!platform::is_sha256_hex(**sha256)) {
      return platform::Failure{"'sha256' is not 64 hexadecimal digits"};
    }
    read.sha256 = platform::to_lower(**sha256);
  }
  auto size = optional_field<std::int64_t>(entry, "size", "an integer");
  if (!size) return platform::Failure{size.reason()};
  if (*size) {
    if (**size < 0) return platform::Failure{"'size' is negative"};
    read.size = static_cast<std::uint64_t>(**size);
  }
  return read;
}

}  // namespace

std::string mod_list_text(const ModList& list) {
  std::string text(HEAD_COMMENT);
  text += key_line("format", std::to_string(MOD_LIST_FORMAT));
  text += key_line("created", list.created);
  for (const ModListEntry& entry : list.mods) {
    text += "\n[[mods]]\n";
    text += key_line("folder", platform::toml_basic_string(entry.folder));
    text += key_line("name", platform::toml_basic_string(entry.name));
    if (entry.version) text += key_line("version", platform::toml_basic_string(*entry.version));
    text += key_line("enabled", entry.enabled ? "true" : "false");
    if (entry.spacedock) text += key_line("spacedock", std::to_string(*entry.spacedock));
    if (entry.spacedock_version) {
      text += key_line("spacedock_version", std::to_string(*entry.spacedock_version));
    }
    if (entry.link) text += key_line("link", platform::toml_basic_string(*entry.link));
    if (entry.sha256) text += key_line("sha256", platform::toml_basic_string(*entry.sha256));
    if (entry.size) text += key_line("size", std::to_string(*entry.size));
  }
  return text;
}

platform::Result<ReadModList> parse_mod_list_text(std::string_view text) {
  if (text.size() > MAX_MOD_LIST_BYTES) {
    return platform::Failure{"it is larger than the 1 MiB a mod list may be"};
  }
  auto document = platform::parse_toml(text);
  if (!document) return platform::Failure{document.reason()};
  const platform::TomlValue* format = platform::find(*document, "format");
  if (format == nullptr) return platform::Failure{"'format' is missing"};
  const auto* number = format->get_if<std::int64_t>();
  if (number == nullptr) return platform::Failure{"'format' is not an integer"};
  if (*number != MOD_LIST_FORMAT) {
    return platform::Failure{"format " + std::to_string(*number) +
                             " is not one this version of Ferrowind reads"};
  }
  ReadModList read;
  for (const platform::TomlEntry& key : *document) {
    if (key.first != "format" && key.first != "created" && key.first != "mods") {
      read.problems.push_back({0, "", "unknown key " + quoted_key(key.first)});
    }
  }
  const platform::TomlValue* mods = platform::find(*document, "mods");
  if (mods == nullptr) return read;
  const auto* entries = mods->get_if<platform::TomlArray>();
  if (entries == nullptr) return platform::Failure{"'mods' is not an array of tables"};
  std::unordered_set<std::string> folders;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto* entry = (*entries)[i].get_if<platform::TomlTable>();
    if (entry == nullptr) {
      read.problems.push_back({i + 1, "", "it is not a table"});
      continue;
    }
    auto folder = entry_folder(*entry);
    if (!folder) {
      read.problems.push_back({i + 1, "", folder.reason()});
      continue;
    }
    auto parsed = parse_entry(*entry, *folder);
    if (!parsed) {
      read.problems.push_back({i + 1, *folder, parsed.reason()});
      continue;
    }
    if (!folders.insert(platform::to_lower(*folder)).second) {
      read.problems.push_back({i + 1, *folder, "the folder is listed before"});
      continue;
    }
    read.list.mods.push_back(std::move(*parsed));
  }
  return read;
}

std::string rfc3339_now() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                long(time.minutes().count()), long(time.seconds().count()));
  return text;
}

}  // namespace ferrowind
