// The companion descriptor (ferrowind.toml in a mod folder): the rules by which its two
// dependency lists are read, the installed-mod index they are judged against, and the pass over
// the mod folders that the check and the installer both make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "manager/mods/installed_mods.h"
#include "platform/result.h"
#include "platform/toml.h"

namespace ferrowind {

class Ledger;
struct GamePaths;

enum class DependencyKind { required, optional };

// The descriptor key of a list: "dependencies" or "optional_dependencies".
std::string_view dependency_key(DependencyKind kind);

// What an entry says its archive must be, so that a download can be held to it.
struct ArchiveExpectation {
  std::optional<std::string> sha256;  // 64 hex digits, either case
  std::optional<std::uint64_t> size;  // bytes
};

// One entry of a dependency list, its name and link trimmed; the name is never empty.
struct DependencyEntry {
  DependencyKind kind;
  std::string name;
  std::string link;
  // The entry's `sha256` and `size`; each absent when the entry has none.
  ArchiveExpectation expected;
  // Why a `sha256` or `size` that is there cannot be used (for example "sha256 is not 64
  // hexadecimal digits"); empty when both are usable or absent. Such an entry is never fetched.
  std::string unusable_expectation;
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

// The installed mods' names and folder names, lower-cased but not trimmed.
using InstalledModIndex = std::unordered_set<std::string>;

// Reads (and so cleans) the mod descriptor of every folder that holds one; each non-empty name
// joins the index, and so does its folder's name. Read failures are reported by the descriptor
// reading.
InstalledModIndex build_installed_mod_index(
    Ledger& ledger, const std::vector<ModFolder>& folders,
    DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// Whether the dependency named `name` (already trimmed) is installed.
bool is_installed(const InstalledModIndex& index, std::string_view name);

// The mod folders of one pass over the companion descriptors, the subfolders of the Content
// folder and then of the mods folder beside the manifest (add_documents_mods), listed once (a
// folder added during the pass is not in it), and the installed-mod index built from them at its
// start.
struct CompanionPass {
  std::filesystem::path content;  // the Content folder
  std::vector<ModFolder> folders;
  InstalledModIndex index;
};

// Starts a pass: lists the Content folder's subfolders (a folder that cannot be listed gives
// none) and builds the index, which reads and cleans every mod descriptor (as `cleaning` says).
// Absent after "No Content folder found.".
std::optional<CompanionPass> start_companion_pass(
    Ledger& ledger, const GamePaths& paths,
    DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

// The companion descriptor of `folder`; absent when the folder holds none.
std::optional<std::filesystem::path> existing_companion_descriptor(const ModFolder& folder);

// The companion descriptor at `descriptor` as the checks read it: cleaned (clean_descriptor),
// parsed, and its dependency lists gone through with `visit`, so that an entry whose name or
// link is not text fails the descriptor in every check. Absent after "Failed to read/strip BOM
// from {descriptor}. Skipping.", "TOML syntax error in {descriptor}: {reason}" or "Error
// processing file {descriptor}: {reason}".
std::optional<platform::TomlTable> read_companion_for_check(
    Ledger& ledger, const std::filesystem::path& descriptor, const DependencyVisitor& visit,
    DescriptorCleaning cleaning = DescriptorCleaning::rewrite);

}  // namespace ferrowind
