// The settings file, config.toml beside the executable: the manager's only persistent state,
// three path settings in the table [paths].
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferrowind {

class Ledger;

// Each setting is text as stored (empty means not set) or absent.
struct PathSettings {
  std::optional<std::string> manifest_path;    // ManifestPath: the full path of manifest.toml
  std::optional<std::string> game_path;        // GamePath: the folder holding KSA.exe
  std::optional<std::string> mod_loader_path;  // ModLoaderPath: the folder holding a loader
};

// The text start-up writes when the settings file is missing (no line end after the last line).
inline constexpr std::string_view DEFAULT_CONFIG_TEXT =
    "[paths]\nManifestPath = \"\"\nGamePath = \"\"\nModLoaderPath = \"\"";

// Writes the default settings text in text mode. Reports a failure as an error line.
bool write_default_config(Ledger& ledger, const std::filesystem::path& config_file);

// The stored settings; all absent (after an error line) when the file is missing or unreadable.
PathSettings load_paths(Ledger& ledger, const std::filesystem::path& config_file);

// Rewrites the whole file with the three settings (absent ones as empty text).
void save_paths(Ledger& ledger, const std::filesystem::path& config_file,
                const PathSettings& paths);

}  // namespace ferrowind
