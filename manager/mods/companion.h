// The companion descriptor (ferrowind.toml in a mod folder): the rules by which its two
// dependency lists are read, and the installed-mod index they are judged against.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/result.h"
#include "platform/toml.h"

namespace ferrowind {

class Ledger;

inline constexpr std::string_view FERROWIND_FILE = "ferrowind.toml";

enum class DependencyKind { required, optional };

// The descriptor key of a list: "dependencies" or "optional_dependencies".
std::string_view dependency_key(DependencyKind kind);

// One entry of a dependency list, its name and link trimmed; the name is never empty.
struct DependencyEntry {
  DependencyKind kind;
  std::string name;
  std::string link;
};

// Called for each entry in reading order; returns false to stop the reading.
using DependencyVisitor = std::function<bool(const DependencyEntry&)>;

// Goes through `dependencies` and then `optional_dependencies` in array order, skipping values
// that are not arrays, elements that are not tables and entries whose trimmed name is empty
// (a missing name or link counts as empty text). Fails, with what the visitor did for earlier
// entries standing, when an entry's `name` or `link` is present but is not a string. Stopping
// through the visitor is a success.
platform::Status read_dependencies(const platform::TomlTable& descriptor,
                                   const DependencyVisitor& visit);

// The subfolders of the Content folder, in the order the file system lists them; empty when it
// cannot be listed.
std::vector<std::filesystem::path> list_mod_folders(const std::filesystem::path& content_folder);

// The installed mods' names, lower-cased but not trimmed.
using InstalledModIndex = std::unordered_set<std::string>;

// Reads (and so cleans) the mod descriptor of every folder that holds one; each non-empty name
// joins the index. Read failures are reported by the descriptor reading.
InstalledModIndex build_installed_mod_index(const std::vector<std::filesystem::path>& mod_folders,
                                            Ledger& ledger);

// Whether the dependency named `name` (already trimmed) is installed.
bool is_installed(const InstalledModIndex& index, std::string_view name);

}  // namespace ferrowind
