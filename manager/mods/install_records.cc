// The records file: written key by key in a fixed order, so that a player can read it, and read
// back as strictly as a download, since anything may have written to it since.
#include "manager/mods/install_records.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "manager/console/kept_file.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

constexpr std::int64_t RECORDS_FORMAT = 1;

constexpr std::string_view HEAD_COMMENT =
    "# Ferrowind's records of the mods it installed from SpaceDock: where each mod folder came\n"
    "# from and the SHA-256 of every file it put there. Ferrowind rewrites this file.\n";

std::string key_line(std::string_view key, const std::string& value) {
  return std::string(key) + " = " + value + "\n";
}

// The entry's value of `key` with the type T, or why not.
template <typename T>
platform::Result<T> field(const platform::TomlTable& entry, std::string_view key,
                          std::string_view type) {
  const platform::TomlValue* value = platform::find(entry, key);
  if (value == nullptr) return platform::Failure{"'" + std::string(key) + "' is missing"};
  const T* typed = value->get_if<T>();
  if (typed == nullptr) {
    return platform::Failure{"'" + std::string(key) + "' is not " + std::string(type)};
  }
  return *typed;
}

platform::Result<std::int64_t> positive_id(const platform::TomlTable& entry, std::string_view key) {
  auto number = field<std::int64_t>(entry, key, "an integer");
  if (number && *number <= 0)
    return platform::Failure{"'" + std::string(key) + "' is not positive"};
  return number;
}

platform::Result<std::string> digest(const platform::TomlTable& entry, std::string_view key) {
  auto text = field<std::string>(entry, key, "a string");
  if (text && !platform::is_sha256_hex(*text)) {
    return platform::Failure{"'" + std::string(key) + "' is not 64 hexadecimal digits"};
  }
  if (text) *text = platform::to_lower(*text);
  return text;
}

platform::Result<std::string> plain_folder(const platform::TomlTable& entry) {
  auto folder = field<std::string>(entry, "folder", "a string");
  if (folder && !is_plain_name(*folder)) {
    return platform::Failure{"'folder' is not a plain folder name"};
  }
  return folder;
}

platform::Result<std::uint64_t> byte_size(const platform::TomlTable& entry) {
  auto size = field<std::int64_t>(entry, "size", "an integer");
  if (!size) return platform::Failure{size.reason()};
  if (*size < 0) return platform::Failure{"'size' is negative"};
  return static_cast<std::uint64_t>(*size);
}

// One entry of `mods`; fails with the reason, the entry's number is added by the caller.
platform::Result<ModRecord> parse_entry(const platform::TomlTable& entry) {
  ModRecord record;
  auto folder = plain_folder(entry);
  if (!folder) return platform::Failure{folder.reason()};
  record.folder = std::move(*folder);
  auto mod = positive_id(entry, "spacedock");
  if (!mod) return platform::Failure{mod.reason()};
  record.spacedock_mod = *mod;
  auto version_id = positive_id(entry, "spacedock_version");
  if (!version_id) return platform::Failure{version_id.reason()};
  record.spacedock_version = *version_id;
  auto version = field<std::string>(entry, "version", "a string");
  if (!version) return platform::Failure{version.reason()};
  record.version = std::move(*version);
  auto sha256 = digest(entry, "sha256");
  if (!sha256) return platform::Failure{sha256.reason()};
  record.archive_sha256 = std::move(*sha256);
  auto size = byte_size(entry);
  if (!size) return platform::Failure{size.reason()};
  record.archive_size = *size;
  auto files = field<platform::TomlTable>(entry, "files", "a table");
  if (!files) return platform::Failure{files.reason()};
  for (const auto& [path, value] : *files) {
    if (!is_relative_file_path(path)) {
      return platform::Failure{"the file " + path + " is not a path inside the mod folder"};
    }
    const auto* text = value.get_if<std::string>();
    if (text == nullptr || !platform::is_sha256_hex(*text)) {
      return platform::Failure{"the SHA-256 of " + path + " is not 64 hexadecimal digits"};
    }
    record.files.push_back({path, platform::to_lower(*text)});
  }
  return record;
}

// One entry of `links`; fails with the reason, the entry's number is added by the caller.
platform::Result<LinkRecord> parse_link_entry(const platform::TomlTable& entry) {
  LinkRecord record;
  auto folder = plain_folder(entry);
  if (!folder) return platform::Failure{folder.reason()};
  record.folder = std::move(*folder);
  auto link = field<std::string>(entry, "link", "a string");
  if (!link) return platform::Failure{link.reason()};
  if (auto refused = platform::refused_link_reason(*link)) {
    return platform::Failure{"'link': " + *refused};
  }
  record.link = std::move(*link);
  auto sha256 = digest(entry, "sha256");
  if (!sha256) return platform::Failure{sha256.reason()};
  record.archive_sha256 = std::move(*sha256);
  auto size = byte_size(entry);
  if (!size) return platform::Failure{size.reason()};
  record.archive_size = *size;
  return record;
}

bool same_folder(std::string_view one, std::string_view other) {
  return platform::to_lower(one) == platform::to_lower(other);
}

}  // namespace

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_relative_file_path(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    if (!is_plain_name(path.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string records_text(const std::vector<ModRecord>& records,
                         const std::vector<LinkRecord>& links) {
  std::string text(HEAD_COMMENT);
  text += key_line("format", std::to_string(RECORDS_FORMAT));
  for (const ModRecord& record : records) {
    text += "\n[[mods]]\n";
    text += key_line("folder", platform::toml_basic_string(record.folder));
    text += key_line("spacedock", std::to_string(record.spacedock_mod));
    text += key_line("spacedock_version", std::to_string(record.spacedock_version));
    text += key_line("version", platform::toml_basic_string(record.version));
    text += key_line("sha256", platform::toml_basic_string(record.archive_sha256));
    text += key_line("size", std::to_string(record.archive_size));
    text += "[mods.files]\n";
    for (const RecordedFile& file : record.files) {
      text += key_line(platform::toml_basic_string(file.path),
                       platform::toml_basic_string(file.sha256));
    }
  }
  for (const LinkRecord& record : links) {
    text += "\n[[links]]\n";
    text += key_line("folder", platform::toml_basic_string(record.folder));
    text += key_line("link", platform::toml_basic_string(record.link));
    text += key_line("sha256", platform::toml_basic_string(record.archive_sha256));
    text += key_line("size", std::to_string(record.archive_size));
  }
  return text;
}

namespace {

// The array of tables `key` of a records document, each entry read by `parse`; absent is empty.
// One folder is recorded at most once in each array.
template <typename Record, typename Parse>
platform::Result<std::vector<Record>> parse_entries(const platform::TomlTable& document,
                                                    std::string_view key, Parse parse) {
  std::vector<Record> records;
  const platform::TomlValue* value = platform::find(document, key);
  if (value == nullptr) return records;
  const auto* entries = value->get_if<platform::TomlArray>();
  if (entries == nullptr) {
    return platform::Failure{"'" + std::string(key) + "' is not an array of tables"};
  }
  std::unordered_set<std::string> folders;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const std::string where = std::string(key) + " entry " + std::to_string(i + 1) + ": ";
    const auto* entry = (*entries)[i].get_if<platform::TomlTable>();
    if (entry == nullptr) return platform::Failure{where + "it is not a table"};
    auto record = parse(*entry);
    if (!record) return platform::Failure{where + record.reason()};
    if (!folders.insert(platform::to_lower(record->folder)).second) {
      return platform::Failure{where + "the folder " + record->folder + " is recorded twice"};
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

platform::Result<std::vector<LinkRecord>> parse_link_records(std::string_view text) {
  auto document = platform::parse_toml(text);
  if (!document) return platform::Failure{document.reason()};
  return parse_entries<LinkRecord>(*document, "links", parse_link_entry);
}

platform::Result<std::vector<ModRecord>> parse_records(std::string_view text) {
  auto document = platform::parse_toml(text);
  if (!document) return platform::Failure{document.reason()};
  auto format = field<std::int64_t>(*document, "format", "an integer");
  if (!format) return platform::Failure{format.reason()};
  if (*format != RECORDS_FORMAT) {
    return platform::Failure{"format " + std::to_string(*format) +
                             " is not one this version of Ferrowind reads"};
  }
  return parse_entries<ModRecord>(*document, "mods", parse_entry);
}

Records load_records(Ledger& ledger, const std::filesystem::path& file) {
  Records records;
  if (platform::entry_kind(file) == platform::EntryKind::missing) return records;
  const std::string shown = platform::printable(platform::to_utf8(file));
  auto text = platform::read_file(file);
  auto parsed = text ? parse_records(*text)
                     : platform::Result<std::vector<ModRecord>>(platform::Failure{text.reason()});
  auto links = parsed ? parse_link_records(*text)
                      : platform::Result<std::vector<LinkRecord>>(platform::Failure{""});
  if (!parsed || !links) {
    const std::string& reason = parsed ? links.reason() : parsed.reason();
    ledger.warning(shown + " cannot be read (" + platform::printable(reason) +
                   "): nothing is known of the mods installed from SpaceDock.");
    records.unreadable = true;
    return records;
  }
  records.mods = std::move(*parsed);
  records.links = std::move(*links);
  return records;
}

bool save_records(Ledger& ledger, const std::filesystem::path& file, const Records& records) {
  if (records.unreadable && !keep_unreadable_file(ledger, file)) return false;
  const std::string text = platform::to_native_line_ends(records_text(records.mods, records.links));
  if (auto written = platform::write_file(file, text); !written) {
    ledger.error("Could not save " + platform::printable(platform::to_utf8(file)) + ": " +
                 platform::printable(written.reason()));
    return false;
  }
  return true;
}

const ModRecord* find_record(const Records& records, std::string_view folder) {
  const std::string wanted = platform::to_lower(folder);
  const auto found = std::find_if(
      records.mods.begin(), records.mods.end(),
      [&](const ModRecord& record) { return platform::to_lower(record.folder) == wanted; });
  return found == records.mods.end() ? nullptr : &*found;
}

const LinkRecord* find_link_record(const Records& records, std::string_view folder) {
  const auto found =
      std::find_if(records.links.begin(), records.links.end(),
                   [&](const LinkRecord& record) { return same_folder(record.folder, folder); });
  return found == records.links.end() ? nullptr : &*found;
}

void drop_records_of(Records& records, const std::vector<std::string>& folders) {
  const auto named = [&](const std::string& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& one) { return same_folder(one, folder); });
  };
  std::erase_if(records.mods, [&](const ModRecord& record) { return named(record.folder); });
  std::erase_if(records.links, [&](const LinkRecord& record) { return named(record.folder); });
}

void forget_record(Ledger& ledger, const GamePaths& paths, std::string_view folder) {
  if (paths.records_file.empty()) return;
  Records records = load_records(ledger, paths.records_file);
  const std::size_t before = records.mods.size() + records.links.size();
  drop_records_of(records, {std::string(folder)});
  if (records.mods.size() + records.links.size() != before) {
    save_records(ledger, paths.records_file, records);
  }
}

}  // namespace ferrowind
