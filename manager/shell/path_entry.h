// The path prompt: asks until the user types an existing path that holds a required file, or
// cancels.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowind {

class Ledger;

// Asks with `prompt` and one space until the answer is "cancel" in any letter case (nullopt)
// or a path that exists and, when `required_exes` is given, holds one of those files directly
// inside. Refusals are error lines. `name` labels the path for the caller and is not shown.
// Returns the path made absolute and normalised.
std::optional<std::filesystem::path> ask_for_path(
    Ledger& ledger, std::string_view name, std::string_view prompt,
    const std::optional<std::vector<std::string>>& required_exes = std::nullopt);

// One typed answer (not "cancel") checked as above: the absolute, normalised path, or nullopt
// after the error line that says why it was refused.
std::optional<std::filesystem::path> check_entered_path(
    Ledger& ledger, std::string_view typed,
    const std::optional<std::vector<std::string>>& required_exes);

// `path` relative to the current working folder made absolute, with "." and ".." parts
// resolved by the text alone, doubled and trailing separators dropped and the platform's own
// separator throughout. Left relative when the working folder cannot be told.
std::filesystem::path absolute_normal(const std::filesystem::path& path);

}  // namespace ferrowind
