// Profiles: mod lists that Ferrowind keeps under names of the player's choosing, in a folder of
// its own beside the settings file, to switch a game between sets of mods in one step.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowind {

class Ledger;

// The profiles folder's name, beside the settings file.
inline constexpr std::string_view PROFILES_FOLDER_NAME = "profiles";
// The longest profile name, in characters.
inline constexpr std::size_t MAX_PROFILE_NAME = 64;

// Why `name` cannot name a profile, or nothing when it can: it must be UTF-8 of 1 to 64
// characters without path separators, control characters or the characters Windows refuses in
// file names (<>:"|?*), not "." or "..", not end in a dot or a space, and not be a Windows device
// name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any letter case, also before a dot).
std::optional<std::string> profile_name_problem(std::string_view name);

// The file of the profile `name` in `profiles_folder`: "{name}.ferrowind.toml".
std::filesystem::path profile_file(const std::filesystem::path& profiles_folder,
                                   std::string_view name);

// The names of the saved profiles, sorted; nullopt after an error line when the folder exists
// but cannot be listed.
std::optional<std::vector<std::string>> saved_profiles(
    Ledger& ledger, const std::filesystem::path& profiles_folder);

}  // namespace ferrowind
