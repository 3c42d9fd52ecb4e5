// The settings file, config.toml beside the executable: the manager's only persistent state.
// Three path settings in the table [paths]; where new mods go and which mods are switched off
// in the table [mods], written only when they differ from the defaults, so that a settings file
// of a player who never changed them stays as older versions wrote it. A save changes only the
// settings it is given, in place in the file's text: comments, unknown keys and tables stay.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/mods/game_layout.h"

namespace ferrowind {

class Ledger;

// Each setting is text as stored (empty means not set) or absent.
struct PathSettings {
  std::optional<std::string> manifest_path;    // ManifestPath: the full path of manifest.toml
  std::optional<std::string> game_path;        // GamePath: the folder holding KSA.exe
  std::optional<std::string> mod_loader_path;  // ModLoaderPath: the folder holding a loader
};

struct Settings {
  PathSettings paths;
  InstallLocation install_location = InstallLocation::content;  // [mods] InstallTo
  // [mods] SwitchedOffFolders, and SwitchedOff: an older list's names, in stored order.
  SwitchedOffList switched_off;
};

// The settings one save changes; those absent stay as they are stored.
struct SettingsChange {
  std::optional<std::string> manifest_path;
  std::optional<std::string> game_path;
  std::optional<std::string> mod_loader_path;
  std::optional<InstallLocation> install_location;
  std::optional<SwitchedOffList> switched_off;
};

// The change that sets all three paths as path setup does, an absent one as empty text.
SettingsChange all_paths_change(const PathSettings& paths);

// The text start-up writes when the settings file is missing (no line end after the last line).
inline constexpr std::string_view DEFAULT_CONFIG_TEXT =
    "[paths]\nManifestPath = \"\"\nGamePath = \"\"\nModLoaderPath = \"\"";

// Writes the default settings text in text mode. Reports a failure as an error line.
bool write_default_config(Ledger& ledger, const std::filesystem::path& config_file);

// The stored settings; nullopt after an error line when the file is missing or unreadable.
std::optional<Settings> read_settings(Ledger& ledger, const std::filesystem::path& config_file);

// The stored settings; the defaults (after an error line) when the file is missing or unreadable.
Settings load_settings(Ledger& ledger, const std::filesystem::path& config_file);

// The stored path settings; all absent (after an error line) when the file is missing or
// unreadable.
PathSettings load_paths(Ledger& ledger, const std::filesystem::path& config_file);

// Makes `change` in the file's text, where each setting stands, and keeps every other byte. A
// file that fails to load is kept as config.toml.bak first (with a warning line), and what keeps
// it from loading is made a comment, one warning line each; where the change cannot be made in
// place the old file is kept so as well and the file is written anew with the settings that
// could be read. A missing file starts from the default text. Reports a failure as an error line
// and returns false; a file that cannot be read or kept is left as it is.
bool save_settings(Ledger& ledger, const std::filesystem::path& config_file,
                   const SettingsChange& change);

// Path setup's save: save_settings, then "Paths saved!". False after an error line.
bool save_paths(Ledger& ledger, const std::filesystem::path& config_file,
                const SettingsChange& change);

}  // namespace ferrowind
