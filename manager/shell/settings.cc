// config.toml: read afresh by every menu action that needs it, and changed in place when a
// setting changes (platform/toml_edit), so that what a player or a later version wrote there
// stays. A file that fails to load is outside input like any other: it is kept beside itself
// before anything is saved over it, and only what keeps it from loading becomes a comment.
#include "manager/shell/settings.h"

#include "manager/console/kept_file.h"
#include "manager/console/ledger.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/toml.h"
#include "platform/toml_edit.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

constexpr std::string_view PATHS_TABLE = "paths";
constexpr std::string_view MANIFEST_PATH_KEY = "ManifestPath";
constexpr std::string_view GAME_PATH_KEY = "GamePath";
constexpr std::string_view MOD_LOADER_PATH_KEY = "ModLoaderPath";
constexpr std::string_view MODS_TABLE = "mods";
constexpr std::string_view INSTALL_TO_KEY = "InstallTo";
constexpr std::string_view CONTENT_LOCATION = "Content";
constexpr std::string_view DOCUMENTS_LOCATION = "Documents";
// The switched-off folders; "SwitchedOff" held the mods' names before, and still holds those of
// an older list that could not be turned into folders yet.
constexpr std::string_view SWITCHED_OFF_FOLDERS_KEY = "SwitchedOffFolders";
constexpr std::string_view SWITCHED_OFF_NAMES_KEY = "SwitchedOff";

// A setting that is there but cannot be used: where it stands and why.
struct BadSetting {
  std::string table;  // empty for a top-level key
  std::string key;
  std::string reason;
};

// What a settings text holds: every setting that could be read, and what could not.
struct SettingsText {
  Settings settings;
  std::optional<std::string> syntax_failure;  // the text is not TOML
  std::vector<BadSetting> bad;

  bool loads() const { return !syntax_failure && bad.empty(); }
  const std::string& failure() const {
    return syntax_failure ? *syntax_failure : bad.front().reason;
  }
};

std::optional<std::string> string_setting(const platform::TomlTable& table,
                                          std::string_view table_name, std::string_view key,
                                          std::vector<BadSetting>& bad) {
  const platform::TomlValue* value = platform::find(table, key);
  if (value == nullptr) return std::nullopt;
  if (const auto* text = value->get_if<std::string>()) return *text;
  bad.push_back({std::string(table_name), std::string(key),
                 "value of " + std::string(key) + " is not a string"});
  return std::nullopt;
}

std::vector<std::string> string_list_setting(const platform::TomlTable& table, std::string_view key,
                                             std::vector<BadSetting>& bad) {
  std::vector<std::string> strings;
  const platform::TomlValue* value = platform::find(table, key);
  if (value == nullptr) return strings;
  const auto* array = value->get_if<platform::TomlArray>();
  for (const platform::TomlValue& element : array ? *array : platform::TomlArray{}) {
    const auto* text = element.get_if<std::string>();
    if (text == nullptr) break;
    strings.push_back(*text);
  }
  if (array == nullptr || strings.size() != array->size()) {
    bad.push_back({std::string(MODS_TABLE), std::string(key),
                   "value of " + std::string(key) + " is not an array of strings"});
    strings.clear();
  }
  return strings;
}

// The table `name` of the document; nullptr when there is none or (recorded in `bad`) when it is
// not a table.
const platform::TomlTable* table_setting(const platform::TomlTable& document, std::string_view name,
                                         std::vector<BadSetting>& bad) {
  const platform::TomlValue* value = platform::find(document, name);
  if (value == nullptr) return nullptr;
  const auto* table = value->get_if<platform::TomlTable>();
  if (table == nullptr)
    bad.push_back({"", std::string(name), "'" + std::string(name) + "' is not a table"});
  return table;
}

SettingsText read_settings_text(std::string_view text) {
  SettingsText read;
  auto document = platform::parse_toml(text);
  if (!document) {
    read.syntax_failure = document.reason();
    return read;
  }
  Settings& settings = read.settings;
  if (const auto* paths = table_setting(*document, PATHS_TABLE, read.bad)) {
    settings.paths.manifest_path = string_setting(*paths, PATHS_TABLE, MANIFEST_PATH_KEY, read.bad);
    settings.paths.game_path = string_setting(*paths, PATHS_TABLE, GAME_PATH_KEY, read.bad);
    settings.paths.mod_loader_path =
        string_setting(*paths, PATHS_TABLE, MOD_LOADER_PATH_KEY, read.bad);
  }
  if (const auto* mods = table_setting(*document, MODS_TABLE, read.bad)) {
    const auto location = string_setting(*mods, MODS_TABLE, INSTALL_TO_KEY, read.bad);
    if (location && *location == DOCUMENTS_LOCATION) {
      settings.install_location = InstallLocation::documents_mods;
    } else if (location && *location != CONTENT_LOCATION) {
      read.bad.push_back({std::string(MODS_TABLE), std::string(INSTALL_TO_KEY),
                          "value of InstallTo is neither \"Content\" nor \"Documents\""});
    }
    settings.switched_off.folders = string_list_setting(*mods, SWITCHED_OFF_FOLDERS_KEY, read.bad);
    settings.switched_off.names = string_list_setting(*mods, SWITCHED_OFF_NAMES_KEY, read.bad);
  }
  return read;
}

platform::TomlValue string_list(const std::vector<std::string>& strings) {
  platform::TomlArray array;
  for (const std::string& text : strings) array.push_back({text});
  return {std::move(array)};
}

std::vector<platform::TomlEdit> edits_for(const SettingsChange& change) {
  using Kind = platform::TomlEdit::Kind;
  std::vector<platform::TomlEdit> edits;
  auto set = [&](std::string_view table, std::string_view key, platform::TomlValue value) {
    edits.push_back({std::string(table), std::string(key), Kind::set, std::move(value)});
  };
  auto remove = [&](std::string_view table, std::string_view key) {
    edits.push_back({std::string(table), std::string(key), Kind::remove, {}});
  };
  auto set_path = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) set(PATHS_TABLE, key, {*value});
  };
  set_path(MANIFEST_PATH_KEY, change.manifest_path);
  set_path(GAME_PATH_KEY, change.game_path);
  set_path(MOD_LOADER_PATH_KEY, change.mod_loader_path);
  // Defaults are left out, so that older versions read the file as before.
  if (change.install_location == InstallLocation::documents_mods) {
    set(MODS_TABLE, INSTALL_TO_KEY, {std::string(DOCUMENTS_LOCATION)});
  } else if (change.install_location) {
    remove(MODS_TABLE, INSTALL_TO_KEY);
  }
  if (change.switched_off) {
    for (const auto& [key, strings] :
         {std::pair{SWITCHED_OFF_FOLDERS_KEY, &change.switched_off->folders},
          std::pair{SWITCHED_OFF_NAMES_KEY, &change.switched_off->names}}) {
      if (strings->empty()) {
        remove(MODS_TABLE, key);
      } else {
        set(MODS_TABLE, key, string_list(*strings));
      }
    }
  }
  return edits;
}

// The whole file anew, for when a change cannot be made in place: the settings in their fixed
// order, those at their defaults left out.
std::string settings_text(Settings settings, const SettingsChange& change) {
  PathSettings& paths = settings.paths;
  if (change.manifest_path) paths.manifest_path = change.manifest_path;
  if (change.game_path) paths.game_path = change.game_path;
  if (change.mod_loader_path) paths.mod_loader_path = change.mod_loader_path;
  if (change.install_location) settings.install_location = *change.install_location;
  if (change.switched_off) settings.switched_off = *change.switched_off;

  auto line = [](std::string_view key, const std::string& value) {
    return std::string(key) + " = " + platform::toml_basic_string(value) + "\n";
  };
  auto list_line = [](std::string_view key, const std::vector<std::string>& strings) {
    std::string text = std::string(key) + " = [";
    for (std::size_t i = 0; i < strings.size(); ++i) {
      text += (i == 0 ? "" : ", ") + platform::toml_basic_string(strings[i]);
    }
    return text + "]\n";
  };
  std::string text = "[paths]\n" + line(MANIFEST_PATH_KEY, paths.manifest_path.value_or("")) +
                     line(GAME_PATH_KEY, paths.game_path.value_or("")) +
                     line(MOD_LOADER_PATH_KEY, paths.mod_loader_path.value_or(""));
  const bool documents = settings.install_location == InstallLocation::documents_mods;
  const SwitchedOffList& off = settings.switched_off;
  if (documents || !off.folders.empty() || !off.names.empty()) text += "\n[mods]\n";
  if (documents) text += line(INSTALL_TO_KEY, std::string(DOCUMENTS_LOCATION));
  if (!off.folders.empty()) text += list_line(SWITCHED_OFF_FOLDERS_KEY, off.folders);
  if (!off.names.empty()) text += list_line(SWITCHED_OFF_NAMES_KEY, off.names);
  return platform::to_native_line_ends(text);
}

// The text of a file that failed to load with what keeps it from loading made a comment, one
// warning line for each; the reason when that cannot be done.
platform::Result<std::string> repaired_settings(Ledger& ledger, const std::string& shown,
                                                std::string_view text) {
  std::vector<platform::CommentedLine> commented;
  auto parsing = platform::comment_out_broken_lines(text, commented);
  for (const platform::CommentedLine& line : commented) {
    ledger.warning(shown + ": " + platform::printable(line.reason) + "; line " +
                   std::to_string(line.line) + " is now a comment.");
  }
  if (!parsing) return parsing;
  std::string repaired = std::move(*parsing);
  for (const BadSetting& bad : read_settings_text(repaired).bad) {
    auto edited = platform::edit_toml(
        repaired, {{bad.table, bad.key, platform::TomlEdit::Kind::comment_out, {}}});
    if (!edited) return edited;
    repaired = std::move(*edited);
    ledger.warning(shown + ": " + platform::printable(bad.reason) +
                   "; that setting is now a comment.");
  }
  return repaired;
}

}  // namespace

SettingsChange all_paths_change(const PathSettings& paths) {
  SettingsChange change;
  change.manifest_path = paths.manifest_path.value_or("");
  change.game_path = paths.game_path.value_or("");
  change.mod_loader_path = paths.mod_loader_path.value_or("");
  return change;
}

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
  SettingsText read = read_settings_text(*text);
  if (!read.loads()) return fail(read.failure());
  return std::move(read.settings);
}

Settings load_settings(Ledger& ledger, const std::filesystem::path& config_file) {
  return read_settings(ledger, config_file).value_or(Settings{});
}

PathSettings load_paths(Ledger& ledger, const std::filesystem::path& config_file) {
  return load_settings(ledger, config_file).paths;
}

bool save_settings(Ledger& ledger, const std::filesystem::path& config_file,
                   const SettingsChange& change) {
  const std::string shown = platform::printable(platform::to_utf8(config_file));
  auto fail = [&](const std::string& reason) {
    ledger.error("Could not save settings to " + shown + ": " + platform::printable(reason));
    return false;
  };
  std::string text = platform::to_native_line_ends(DEFAULT_CONFIG_TEXT);
  if (platform::entry_kind(config_file) != platform::EntryKind::missing) {
    auto stored = platform::read_file(config_file);
    if (!stored) return fail(stored.reason());
    text = std::move(*stored);
  }

  SettingsText stored = read_settings_text(text);
  bool kept = false;
  std::optional<std::string> edited;
  std::string why;
  if (!stored.loads()) {
    if (!keep_unreadable_file(ledger, config_file)) return false;
    kept = true;
    auto repaired = repaired_settings(ledger, shown, text);
    if (repaired) {
      text = std::move(*repaired);
      stored = read_settings_text(text);
    } else {
      why = "could not be repaired (" + repaired.reason() + ")";
    }
  }
  if (stored.loads()) {
    auto changed = platform::edit_toml(text, edits_for(change));
    if (changed) {
      edited = std::move(*changed);
    } else {
      why = "could not be changed in place (" + changed.reason() + ")";
    }
  }
  if (!edited) {
    if (kept) {
      ledger.warning(shown + " " + platform::printable(why) +
                     "; it was written anew with the settings that could be read.");
    } else if (!keep_file(ledger, config_file, platform::printable(why))) {
      return false;
    }
    edited = settings_text(stored.settings, change);
  }
  if (const platform::Status written = platform::write_file(config_file, *edited); !written) {
    return fail(written.reason());
  }
  return true;
}

bool save_paths(Ledger& ledger, const std::filesystem::path& config_file,
                const SettingsChange& change) {
  if (!save_settings(ledger, config_file, change)) return false;
  ledger.success("Paths saved!");
  return true;
}

}  // namespace ferrowind
