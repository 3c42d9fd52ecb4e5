// Menu choice 1: path setup, by typing the paths or by searching the usual places.
#pragma once

#include <filesystem>

namespace ferrowind {

class Ledger;

// Runs the path setup dialogue and saves the result to `config_file` unless it was abandoned.
void set_up_paths(Ledger& ledger, const std::filesystem::path& config_file);

}  // namespace ferrowind
