// Menu choice 1: path setup, by typing the paths or by searching the usual places.
#pragma once

#include <filesystem>
#include <optional>

#include "manager/shell/settings.h"

namespace ferrowind {

class Ledger;

// Runs the path setup dialogue and saves the result to `config_file` unless it was abandoned.
// The paths found by the search; nullopt (after an error line) when the game folder or the
// manifest was not found.
std::optional<PathSettings> detect_paths(Ledger& ledger);

void set_up_paths(Ledger& ledger, const std::filesystem::path& config_file);

}  // namespace ferrowind
