// The game as the manager sees it: the names of the game's files and folders that it relies on,
// and the three paths that one menu choice works with.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowind {

class Ledger;

// The game folder holds the game executable and the Content folder, where every mod has a mod
// folder of its own with its mod descriptor and, optionally, its companion descriptor.
inline constexpr std::string_view GAME_EXECUTABLE = "KSA.exe";
inline constexpr std::string_view CONTENT_FOLDER_NAME = "Content";
inline constexpr std::string_view MOD_DESCRIPTOR = "mod.toml";
inline constexpr std::string_view FERROWIND_FILE = "ferrowind.toml";
// The game manifest, in the game's data folder under the user's documents.
inline constexpr std::string_view MANIFEST_FILE_NAME = "manifest.toml";
// The game's second mod location, the folder of that name beside the manifest.
inline constexpr std::string_view MODS_FOLDER_NAME = "mods";

// The mod loader executables, in the order they are looked for.
inline const std::vector<std::string> mod_loader_candidates = {"StarMap.exe", "Ksaloader.exe"};

// True for the core folder, the game's own content: the mod folder named "core" in any letter
// case.
bool is_core_folder(std::string_view folder_name);

// Where new mods go: the game's Content folder, or the mods folder beside the manifest (the one
// the game recommends, as it survives game updates).
enum class InstallLocation { content, documents_mods };

// The mods the player switched off, as stored: the folder names (the game's ids) of those mods,
// and the entries of a list that an older Ferrowind wrote, which held the mods' names, that
// could not be turned into a folder yet (switched_off.h says how they are).
struct SwitchedOffList {
  std::vector<std::string> folders;
  std::vector<std::string> names;
  bool operator==(const SwitchedOffList&) const = default;
};

// Where the switched-off list is kept (the shell's settings file). Each call reads or writes what
// is stored, so every rebuild of one choice sees the latest list. Without them no mod is
// switched off and nothing is stored.
struct SwitchedOffStore {
  // The stored list; empty after an error line when it cannot be read.
  std::function<SwitchedOffList(Ledger&)> load;
  // Replaces the stored list; false after an error line.
  std::function<bool(Ledger&, const SwitchedOffList&)> save;
};

// The paths of one menu choice, taken from the settings once and handed to every operation.
struct GamePaths {
  std::filesystem::path game_folder;    // holds KSA.exe and Content; never empty
  std::filesystem::path manifest_file;  // the game manifest itself; empty when not set
  std::filesystem::path loader_folder;  // holds a mod loader; empty when not set
  InstallLocation install_location = InstallLocation::content;
  SwitchedOffStore switched_off{};
};

// The game folder joined with "Content".
std::filesystem::path content_folder(const GamePaths& paths);

// The manifest file's folder joined with "mods"; empty when the manifest path is not set.
std::filesystem::path documents_mods_folder(const GamePaths& paths);

// The folder new mods are unpacked into: the Content folder, or the Documents mods folder when
// the settings say so; empty when that needs a manifest path and none is set.
std::filesystem::path install_folder(const GamePaths& paths);

// install_folder, created when missing; nullopt after an error line when it cannot be (or when
// it needs a manifest path and none is set).
std::optional<std::filesystem::path> ready_install_folder(Ledger& ledger, const GamePaths& paths);

// The Content folder when it is an existing folder; nullopt after "No Content folder found.".
std::optional<std::filesystem::path> existing_content_folder(Ledger& ledger,
                                                             const GamePaths& paths);

}  // namespace ferrowind
