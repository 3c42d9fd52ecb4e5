// Reading the dependency lists of a companion descriptor, the same way for the check and the
// installer, and building the index of installed mods that the lists are judged against. What
// each reader does with an entry, and how it words a failure, is its own business.
#include "manager/mods/companion.h"

#include <algorithm>
#include <system_error>

#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "manager/mods/mod_descriptor.h"
#include "manager/mods/value_format.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// The trimmed text of `key` in `entry`: empty when missing, a failure when not a string.
platform::Result<std::string> text_field(const platform::TomlTable& entry, std::string_view key,
                                         std::size_t position, DependencyKind kind) {
  const platform::TomlValue* value = platform::find(entry, key);
  if (value == nullptr) return std::string();
  const auto* text = value->get_if<std::string>();
  if (text == nullptr) {
    return platform::Failure{"'" + std::string(key) + "' of entry " + std::to_string(position) +
                             " in '" + std::string(dependency_key(kind)) +
                             "' is not a string (found " + std::string(type_name(*value)) + ")"};
  }
  return platform::trim_white_space(*text);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The entry's `sha256` and `size`, checked for form; `problem` says what is wrong with them.
ArchiveExpectation read_expectation(const platform::TomlTable& entry, std::string& problem) {
  ArchiveExpectation expected;
  if (const platform::TomlValue* value = platform::find(entry, "sha256")) {
    const auto* text = value->get_if<std::string>();
    if (text == nullptr) {
      problem = "sha256 is not a string (found " + std::string(type_name(*value)) + ")";
    } else if (text->size() != 64 || !std::all_of(text->begin(), text->end(), is_hex_digit)) {
      problem = "sha256 is not 64 hexadecimal digits";
    } else {
      expected.sha256 = *text;
    }
  }
  if (const platform::TomlValue* value = platform::find(entry, "size"); value && problem.empty()) {
    const auto* number = value->get_if<std::int64_t>();
    if (number == nullptr) {
      problem = "size is not an integer (found " + std::string(type_name(*value)) + ")";
    } else if (*number < 0) {
      problem = "size is negative (" + std::to_string(*number) + ")";
    } else {
      expected.size = static_cast<std::uint64_t>(*number);
    }
  }
  return expected;
}

// The mod loader entry's `Optional`: absent is false, anything but a boolean fails.
platform::Result<bool> optional_flag(const platform::TomlTable& entry, std::size_t position) {
  const platform::TomlValue* value = platform::find(entry, "Optional");
  if (value == nullptr) return false;
  const auto* flag = value->get_if<bool>();
  if (flag == nullptr) {
    return platform::Failure{"'Optional' of entry " + std::to_string(position) + " in '" +
                             std::string(MOD_LOADER_DEPENDENCIES_KEY) +
                             "' is not a boolean (found " + std::string(type_name(*value)) + ")"};
  }
  return *flag;
}

}  // namespace

std::string_view dependency_key(DependencyKind kind) {
  return kind == DependencyKind::required ? "dependencies" : "optional_dependencies";
}

std::string_view entry_key(const DependencyEntry& entry) {
  return entry.origin == DependencyOrigin::mod_loader ? MOD_LOADER_DEPENDENCIES_KEY
                                                      : dependency_key(entry.kind);
}

platform::Status read_mod_loader_dependencies(const platform::TomlTable& mod_descriptor,
                                              const DependencyVisitor& visit) {
  const platform::TomlValue* loader = platform::find(mod_descriptor, "StarMap");
  const auto* loader_table = loader ? loader->get_if<platform::TomlTable>() : nullptr;
  if (loader_table == nullptr) return platform::success();
  const platform::TomlValue* list = platform::find(*loader_table, "ModDependencies");
  const auto* array = list ? list->get_if<platform::TomlArray>() : nullptr;
  if (array == nullptr) return platform::success();
  for (std::size_t i = 0; i < array->size(); ++i) {
    const auto* entry = (*array)[i].get_if<platform::TomlTable>();
    if (entry == nullptr) continue;
    const platform::TomlValue* id = platform::find(*entry, "ModId");
    if (id != nullptr && id->get_if<std::string>() == nullptr) {
      return platform::Failure{"'ModId' of entry " + std::to_string(i + 1) + " in '" +
                               std::string(MOD_LOADER_DEPENDENCIES_KEY) +
                               "' is not a string (found " + std::string(type_name(*id)) + ")"};
    }
    auto optional = optional_flag(*entry, i + 1);
    if (!optional) return platform::Failure{optional.reason()};
    const std::string name = id ? platform::trim_white_space(*id->get_if<std::string>()) : "";
    if (name.empty()) continue;
    DependencyEntry read{*optional ? DependencyKind::optional : DependencyKind::required,
                         name,
                         "",
                         {},
                         {},
                         DependencyOrigin::mod_loader};
    if (!visit(read)) return platform::success();
  }
  return platform::success();
}

platform::Result<platform::TomlTable> parse_descriptor_as_is(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, MAX_DESCRIPTOR_BYTES);
  if (!bytes) return platform::Failure{bytes.reason()};
  if (auto utf8 = platform::check_utf8(*bytes); !utf8) return platform::Failure{utf8.reason()};
  // The TOML library would skip a byte-order mark; a descriptor that was never cleaned is
  // refused instead, so that the file is read exactly as written.
  if (bytes->starts_with(platform::BYTE_ORDER_MARK)) {
    return platform::Failure{"a byte-order mark is not valid TOML (line 1, column 1)"};
  }
  return platform::parse_toml(*bytes);
}

platform::Status read_dependencies(const platform::TomlTable& descriptor,
                                   const DependencyVisitor& visit) {
  for (DependencyKind kind : {DependencyKind::required, DependencyKind::optional}) {
    const platform::TomlValue* list = platform::find(descriptor, dependency_key(kind));
    if (list == nullptr) continue;
    const auto* array = list->get_if<platform::TomlArray>();
    if (array == nullptr) continue;
    for (std::size_t i = 0; i < array->size(); ++i) {
      const auto* entry = (*array)[i].get_if<platform::TomlTable>();
      if (entry == nullptr) continue;
      auto name = text_field(*entry, "name", i + 1, kind);
      if (!name) return platform::Failure{name.reason()};
      auto link = text_field(*entry, "link", i + 1, kind);
      if (!link) return platform::Failure{link.reason()};
      if (name->empty()) continue;
      DependencyEntry read{kind, std::move(*name), std::move(*link), {}, {}};
      read.expected = read_expectation(*entry, read.unusable_expectation);
      if (!visit(read)) {
        return platform::success();
      }
    }
  }
  return platform::success();
}

InstalledModIndex build_installed_mod_index(Ledger& ledger, const std::vector<ModFolder>& folders,
                                            DescriptorCleaning cleaning) {
  InstalledModIndex index;
  // A dependency names a mod, or else the folder the game knows it by.
  for (const InstalledMod& mod : read_installed_mods(ledger, folders, cleaning)) {
    index.insert(platform::to_lower(mod.name));
    index.insert(platform::to_lower(mod.folder_name));
  }
  return index;
}

bool is_installed(const InstalledModIndex& index, std::string_view name) {
  return index.contains(platform::to_lower(name));
}

std::optional<CompanionPass> start_companion_pass(Ledger& ledger, const GamePaths& paths,
                                                  DescriptorCleaning cleaning) {
  const auto content = existing_content_folder(ledger, paths);
  if (!content) return std::nullopt;
  CompanionPass pass;
  pass.content = *content;
  ModFolderListing listing = list_mod_folders(*content, ListedEntries::folders_only);
  add_documents_mods(ledger, paths, ListedEntries::folders_only, listing);
  pass.folders = std::move(listing.folders);
  pass.index = build_installed_mod_index(ledger, pass.folders, cleaning);
  return pass;
}

std::optional<std::filesystem::path> existing_descriptor(const ModFolder& folder,
                                                         std::string_view file_name) {
  std::filesystem::path descriptor = folder.folder / platform::to_path(file_name);
  std::error_code error;
  if (!std::filesystem::exists(descriptor, error)) return std::nullopt;
  return descriptor;
}

std::optional<platform::TomlTable> read_companion_for_check(Ledger& ledger,
                                                            const std::filesystem::path& descriptor,
                                                            const DependencyVisitor& visit,
                                                            DescriptorCleaning cleaning) {
  const std::string shown = platform::printable(platform::to_utf8(descriptor));
  const std::optional<std::string> text = clean_descriptor(descriptor, ledger, cleaning);
  if (!text) {
    ledger.error("Failed to read/strip BOM from " + shown + ". Skipping.");
    return std::nullopt;
  }
  auto parsed = platform::parse_toml(*text);
  if (!parsed) {
    ledger.error("TOML syntax error in " + shown + ": " + platform::printable(parsed.reason()));
    return std::nullopt;
  }
  if (const platform::Status read = read_dependencies(*parsed, visit); !read) {
    ledger.error("Error processing file " + shown + ": " + platform::printable(read.reason()));
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace ferrowind
