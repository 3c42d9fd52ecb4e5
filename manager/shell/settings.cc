// config.toml: read afresh by every menu action that needs it, rewritten whole when a setting
// changes. The writer is our own, so the keys stand in their fixed order as TOML basic strings.
#include "manager/shell/settings.h"

#include "manager/console/ledger.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

constexpr std::string_view INSTALL_TO_KEY = "InstallTo";
constexpr std::string_view CONTENT_LOCATION = "Content";
constexpr std::string_view DOCUMENTS_LOCATION = "Documents";
constexpr std::string_view SWITCHED_OFF_KEY = "SwitchedOff";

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

std::optional<Settings> read_settings(Ledger& ledger, const std::filesystem::path& config_file) {
  std::error_code error;
  if (!std::filesystem::exists(config_file, error)) {
    ledger.error("No paths saved yet.");
    return std::nullopt;
  }
  auto fail = [&](const std::string& reason) -> std::optional<Settings> {
    ledger.error("Error reading config: " + platform::printable(reason));
    return std::nullopt;
  };
  auto text = platform::read_file(config_file);
  if (!text) return fail(text.reason());
  auto document = platform::parse_toml(*text);
  if (!document) return fail(document.reason());

  Settings settings;
  std::string failure;
  if (const platform::TomlValue* paths_value = platform::find(*document, "paths")) {
    const auto* paths = paths_value->get_if<platform::TomlTable>();
    if (paths == nullptr) return fail("'paths' is not a table");
    settings.paths.manifest_path = string_setting(*paths, "ManifestPath", failure);
    settings.paths.game_path = string_setting(*paths, "GamePath", failure);
    settings.paths.mod_loader_path = string_setting(*paths, "ModLoaderPath", failure);
  }
  if (const platform::TomlValue* mods_value = platform::find(*document, "mods")) {
    const auto* mods = mods_value->get_if<platform::TomlTable>();
    if (mods == nullptr) return fail("'mods' is not a table");
    const auto location = string_setting(*mods, INSTALL_TO_KEY, failure);
    if (location && *location == DOCUMENTS_LOCATION) {
      settings.install_location = InstallLocation::documents_mods;
    } else if (location && *location != CONTENT_LOCATION) {
      failure = "value of InstallTo is neither \"Content\" nor \"Documents\"";
    }
    if (const platform::TomlValue* names = platform::find(*mods, SWITCHED_OFF_KEY)) {
      const auto* array = names->get_if<platform::TomlArray>();
      for (const platform::TomlValue& name : array ? *array : platform::TomlArray{}) {
        const auto* entry = name.get_if<std::string>();
        if (entry == nullptr) break;
        settings.switched_off.push_back(*entry);
      }
      if (array == nullptr || settings.switched_off.size() != array->size()) {
        failure = "value of SwitchedOff is not an array of strings";
      }
    }
  }
  if (!failure.empty()) return fail(failure);
  return settings;
}

Settings load_settings(Ledger& ledger, const std::filesystem::path& config_file) {
  return read_settings(ledger, config_file).value_or(Settings{});
}

PathSettings load_paths(Ledger& ledger, const std::filesystem::path& config_file) {
  return load_settings(ledger, config_file).paths;
}

bool save_settings(Ledger& ledger, const std::filesystem::path& config_file,
                   const Settings& settings) {
  auto line = [](std::string_view key, const std::optional<std::string>& value) {
    return std::string(key) + " = " + platform::toml_basic_string(value.value_or("")) + "\n";
  };
  const PathSettings& paths = settings.paths;
  std::string text = "[paths]\n" + line("ManifestPath", paths.manifest_path) +
                     line("GamePath", paths.game_path) +
                     line("ModLoaderPath", paths.mod_loader_path);
  const bool documents = settings.install_location == InstallLocation::documents_mods;
  if (documents || !settings.switched_off.empty()) text += "\n[mods]\n";
  if (documents) text += line(INSTALL_TO_KEY, std::string(DOCUMENTS_LOCATION));
  if (!settings.switched_off.empty()) {
    text += std::string(SWITCHED_OFF_KEY) + " = [";
    for (std::size_t i = 0; i < settings.switched_off.size(); ++i) {
      text += (i == 0 ? "" : ", ") + platform::toml_basic_string(settings.switched_off[i]);
    }
    text += "]\n";
  }
  auto written = platform::write_file(config_file, platform::to_native_line_ends(text));
  if (!written) {
    ledger.error("Could not save paths to " + platform::to_utf8(config_file) + ": " +
                 written.reason());
    return false;
  }
  return true;
}

void save_paths(Ledger& ledger, const std::filesystem::path& config_file,
                const Settings& settings) {
  if (save_settings(ledger, config_file, settings)) ledger.success("Paths saved!");
}

}  // namespace ferrowind
