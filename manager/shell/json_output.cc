// JSON for scripts, written with nlohmann-json: the only place the shell writes JSON. Text is
// UTF-8 throughout, and the documents are printed on one line. Outside text that is not UTF-8 (a
// folder name on Linux may be any bytes) never fails the output: its bad bytes are written as
// U+FFFD, and a folder so named also gets "folder_bytes", its name's bytes in hexadecimal, so
// that a tool can still find it.
#include "manager/shell/json_output.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/unicode.h"

namespace ferrowind {
namespace {

using Json = nlohmann::ordered_json;

std::string hex_bytes(std::string_view bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    hex += DIGITS[value >> 4];
    hex += DIGITS[value & 0xF];
  }
  return hex;
}

void add_folder(Json& entry, const std::string& folder_name) {
  entry["folder"] = folder_name;
  if (!platform::check_utf8(folder_name)) entry["folder_bytes"] = hex_bytes(folder_name);
}

std::string dump(const Json& document) {
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string listed_mods_json(const std::vector<ListedMod>& mods) {
  Json list = Json::array();
  for (const ListedMod& mod : mods) {
    Json entry;
    entry["name"] = mod.name;
    add_folder(entry, mod.folder_name);
    entry["enabled"] = mod.enabled ? Json(*mod.enabled) : nullptr;
    list.push_back(std::move(entry));
  }
  Json document;
  document["mods"] = std::move(list);
  return dump(document);
}

std::string missing_dependencies_json(const std::vector<MissingDependency>& missing) {
  Json list = Json::array();
  for (const MissingDependency& dependency : missing) {
    Json entry;
    add_folder(entry, dependency.folder_name);
    entry["name"] = dependency.name;
    entry["kind"] = dependency.kind == DependencyKind::required ? "required" : "optional";
    list.push_back(std::move(entry));
  }
  Json document;
  document["missing"] = std::move(list);
  return dump(document);
}

}  // namespace ferrowind
