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

}  // namespace

std::string_view dependency_key(DependencyKind kind) {
  return kind == DependencyKind::required ? "dependencies" : "optional_dependencies";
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

std::optional<std::filesystem::path> existing_companion_descriptor(const ModFolder& folder) {
  std::filesystem::path descriptor = folder.folder / platform::to_path(FERROWIND_FILE);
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
