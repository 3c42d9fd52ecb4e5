// The game's Content folder, where every mod has a folder of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ferrowind {

class Ledger;

// The game folder joined with "Content".
std::filesystem::path content_folder(const std::string& game_path);

// The Content folder when it is an existing folder; nullopt after "No Content folder found.".
std::optional<std::filesystem::path> existing_content_folder(Ledger& ledger,
                                                             const std::string& game_path);

}  // namespace ferrowind
