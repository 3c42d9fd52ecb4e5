// Path text: every path inside the program is UTF-8 text; these functions are the only way
// between that text and the platform's native path form (UTF-16 on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The platform's executable suffix: ".exe" on Windows, empty elsewhere.
#ifdef _WIN32
inline constexpr std::string_view EXECUTABLE_SUFFIX = ".exe";
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr std::string_view EXECUTABLE_SUFFIX = "";
inline constexpr char PATH_SEPARATOR = '/';
#endif

// One of our own programs by its platform name: "Ferrowind" -> "Ferrowind.exe" on Windows.
inline std::string executable_name(std::string_view program) {
  return std::string(program) + std::string(EXECUTABLE_SUFFIX);
}

// UTF-8 text -> native path. Bytes that are not valid UTF-8 are passed through on POSIX.
std::filesystem::path to_path(std::string_view utf8);

// Native path -> UTF-8 text.
std::string to_utf8(const std::filesystem::path& path);

// Folder text with the platform separator and a name appended, without any normalisation.
std::string append_name(std::string_view folder, std::string_view name);

// The folder holding the running executable; empty path when the system cannot tell.
std::filesystem::path executable_folder();

// The user's temporary folder (TMPDIR/TEMP/TMP, else the system default).
std::filesystem::path temp_folder();

}  // namespace platform
