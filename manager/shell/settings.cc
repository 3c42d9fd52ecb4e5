// config.toml: read afresh by every menu action that needs a path, rewritten whole by path
// setup. The writer is our own, so the keys stand in their fixed order as TOML basic strings.
#include "manager/shell/settings.h"

#include "manager/console/ledger.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

std::optional<std::string> string_setting(const platform::TomlTable& paths, std::string_view key,
                                          std::string& failure) {
  const platform::TomlValue* value = platform::find(paths, key);
  if (value == nullptr) return std::nullopt;
  if (const auto* text = value->get_if<std::string>()) return *text;
  failure = "value of " + std::string(key) + " is not a string";
  return std::nullopt;
}

}  // namespace

bool write_default_config(Ledger& ledger, const std::filesystem::path& config_file) {
  auto written =
      platform::write_file(config_file, platform::to_native_line_ends(DEFAULT_CONFIG_TEXT));
  if (!written) {
    ledger.error("Could not create " + platform::to_utf8(config_file) + ": " + written.reason());
    return false;
  }
  return true;
}

PathSettings load_paths(Ledger& ledger, const std::filesystem::path& config_file) {
  std::error_code error;
  if (!std::filesystem::exists(config_file, error)) {
    ledger.error("No paths saved yet.");
    return {};
  }
  auto fail = [&](const std::string& reason) {
    ledger.error("Error reading config: " + platform::printable(reason));
    return PathSettings{};
  };
  auto text = platform::read_file(config_file);
  if (!text) return fail(text.reason());
  auto document = platform::parse_toml(*text);
  if (!document) return fail(document.reason());

  const platform::TomlValue* paths_value = platform::find(*document, "paths");
  if (paths_value == nullptr) return {};
  const auto* paths = paths_value->get_if<platform::TomlTable>();
  if (paths == nullptr) return fail("'paths' is not a table");

  std::string failure;
  PathSettings settings;
  settings.manifest_path = string_setting(*paths, "ManifestPath", failure);
  settings.game_path = string_setting(*paths, "GamePath", failure);
  settings.mod_loader_path = string_setting(*paths, "ModLoaderPath", failure);
  if (!failure.empty()) return fail(failure);
  return settings;
}

void save_paths(Ledger& ledger, const std::filesystem::path& config_file,
                const PathSettings& paths) {
  auto line = [](std::string_view key, const std::optional<std::string>& value) {
    return std::string(key) + " = " + platform::toml_basic_string(value.value_or("")) + "\n";
  };
  const std::string text = "[paths]\n" + line("ManifestPath", paths.manifest_path) +
                           line("GamePath", paths.game_path) +
                           line("ModLoaderPath", paths.mod_loader_path);
  auto written = platform::write_file(config_file, platform::to_native_line_ends(text));
  if (!written) {
    ledger.error("Could not save paths to " + platform::to_utf8(config_file) + ": " +
                 written.reason());
    return;
  }
  ledger.success("Paths saved!");
}

}  // namespace ferrowind
