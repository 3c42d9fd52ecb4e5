// JSON for scripts, written with nlohmann-json: the only place the shell writes JSON. Text is
// UTF-8 throughout; the documents are printed on one line.
#include "manager/shell/json_output.h"

#include <string>

#include <nlohmann/json.hpp>

namespace ferrowind {

std::string listed_mods_json(const std::vector<ListedMod>& mods) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ListedMod& mod : mods) {
    nlohmann::ordered_json entry;
    entry["name"] = mod.name;
    entry["folder"] = mod.folder_name;
    entry["enabled"] = mod.enabled ? nlohmann::ordered_json(*mod.enabled) : nullptr;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json document;
  document["mods"] = std::move(list);
  return document.dump();
}

std::string missing_dependencies_json(const std::vector<MissingDependency>& missing) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MissingDependency& dependency : missing) {
    nlohmann::ordered_json entry;
    entry["folder"] = dependency.folder_name;
    entry["name"] = dependency.name;
    entry["kind"] = dependency.kind == DependencyKind::required ? "required" : "optional";
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json document;
  document["missing"] = std::move(list);
  return document.dump();
}

}  // namespace ferrowind
