// Reading the dependency lists of a companion descriptor, the same way for the check and the
// installer, and building the index of installed mods that the lists are judged against. What
// each reader does with an entry, and how it words a failure, is its own business.
#include "manager/mods/companion.h"

#include <system_error>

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
      if (!visit(DependencyEntry{kind, std::move(*name), std::move(*link)})) {
        return platform::success();
      }
    }
  }
  return platform::success();
}

std::vector<std::filesystem::path> list_mod_folders(const std::filesystem::path& content_folder) {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  std::filesystem::directory_iterator it(content_folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // Follows symbolic links, so a linked mod folder counts as a folder.
    if (it->is_directory(kind_ec)) folders.push_back(it->path());
  }
  return folders;
}

InstalledModIndex build_installed_mod_index(const std::vector<std::filesystem::path>& mod_folders,
                                            Ledger& ledger) {
  InstalledModIndex index;
  for (const auto& folder : mod_folders) {
    const std::filesystem::path descriptor = folder / platform::to_path(MOD_DESCRIPTOR);
    std::error_code ec;
    if (!std::filesystem::exists(descriptor, ec)) continue;
    const std::optional<std::string> name = read_mod_name(descriptor, ledger);
    if (name && !name->empty()) index.insert(platform::to_lower(*name));
  }
  return index;
}

bool is_installed(const InstalledModIndex& index, std::string_view name) {
  return index.contains(platform::to_lower(name));
}

}  // namespace ferrowind
