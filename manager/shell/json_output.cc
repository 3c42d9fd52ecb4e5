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

std::string found_mods_json(const std::vector<FoundMod>& found) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FoundMod& item : found) {
    const SpaceDockVersion& version = default_version(item.mod);
    nlohmann::ordered_json entry;
    entry["id"] = item.mod.id;
    entry["name"] = item.mod.name;
    entry["author"] = item.mod.author;
    entry["version"] = version.friendly_version;
    entry["game_version"] = version.game_version;
    entry["downloads"] = item.mod.downloads;
    entry["summary"] = item.mod.short_description;
    entry["installed"] =
        item.installed_folder ? nlohmann::ordered_json(*item.installed_folder) : nullptr;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json document;
  document["mods"] = std::move(list);
  return document.dump();
}

std::string outdated_mods_json(const std::vector<OutdatedMod>& outdated) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const OutdatedMod& mod : outdated) {
    const SpaceDockVersion& latest = default_version(mod.spacedock);
    nlohmann::ordered_json entry;
    entry["folder"] = mod.installed.folder_name;
    entry["name"] = mod.installed.name;
    entry["id"] = mod.spacedock.id;
    entry["installed"] = mod.installed_version;
    entry["latest"] = latest.friendly_version;
    entry["game_version"] = latest.game_version;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json document;
  document["mods"] = std::move(list);
  return document.dump();
}

}  // namespace ferrowind
