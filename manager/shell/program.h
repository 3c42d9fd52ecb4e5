// What the manager knows about itself: its version, where it lives, its own files and the
// addresses of its releases.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https.h"

namespace ferrowind {

inline constexpr std::string_view FERROWIND_VERSION = "v0.1.6a";

// The GitHub REST API's latest-release resource and the SpaceDock download link, both fixed
// when the program is built.
extern const std::string_view GITHUB_RELEASES_API;
extern const std::string_view SPACEDOCK_DOWNLOAD;

// The mod loader executables, in the order they are looked for.
inline const std::vector<std::string> mod_loader_candidates = {"StarMap.exe", "Ksaloader.exe"};

inline constexpr std::string_view GAME_EXECUTABLE = "KSA.exe";
inline constexpr std::string_view CONTENT_FOLDER_NAME = "Content";
inline constexpr std::string_view MANIFEST_FILE_NAME = "manifest.toml";

// The manager's own folder and the files it keeps there.
struct ProgramFolder {
  std::filesystem::path SCRIPT_DIR;        // the folder holding the running executable
  std::filesystem::path MOD_SETUP_FOLDER;  // SCRIPT_DIR joined with "ModSetup"
  std::filesystem::path CONFIG_FILE;       // SCRIPT_DIR text with separator + "config.toml"
};

ProgramFolder program_folder_at(const std::filesystem::path& script_dir);

// Everything a menu action works with: the one Ledger, the program folder and the TLS
// settings shared by every HTTPS request.
class Ledger;
struct Shell {
  Ledger& ledger;
  ProgramFolder program;
  platform::TlsSettings ssl_context;
};

}  // namespace ferrowind
