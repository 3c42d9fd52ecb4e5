// The JSON that the list and check commands print for scripts. The shapes are stable:
//   list:  {"mods": [{"name": "...", "folder": "...", "enabled": true | false | null}]}
//   check: {"missing": [{"folder": "...", "name": "...", "kind": "required" | "optional"}]}
// "enabled" is false for a switched-off mod and null for another the manifest does not name. A
// folder whose name is not UTF-8 also has "folder_bytes", the name's bytes in hexadecimal, and
// such bytes are written as U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "manager/mods/dependency_check.h"

namespace ferrowind {

// One line of the installed-mod list.
struct ListedMod {
  std::string name;
  std::string folder_name;
  std::optional<bool> enabled;  // as the manifest has it; absent when it does not name the mod
};

std::string listed_mods_json(const std::vector<ListedMod>& mods);
std::string missing_dependencies_json(const std::vector<MissingDependency>& missing);

}  // namespace ferrowind
