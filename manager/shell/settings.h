// The settings file, config.toml beside the executable: the manager's only persistent state.
// Three path settings in the table [paths]; where new mods go and which mods are switched off
// in the table [mods], written only when they differ from the defaults, so that a settings file
// of a player who never changed them stays as older versions wrote it.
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
  std::vector<std::string> switched_off;  // [mods] SwitchedOff: mod names, in stored order
};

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

// Rewrites the whole file with every setting (absent paths as empty text). Reports a failure as
// an error line and returns false.
bool save_settings(Ledger& ledger, const std::filesystem::path& config_file,
                   const Settings& settings);

// Path setup's save: save_settings, then "Paths saved!".
void save_paths(Ledger& ledger, const std::filesystem::path& config_file, const Settings& settings);

}  // namespace ferrowind
