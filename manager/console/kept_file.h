// Ferrowind's own files (the settings, records, caches and profiles) are outside input once they
// are on disk: one that fails to load is never saved over without being kept first.
#pragma once

#include <filesystem>
#include <string_view>

namespace ferrowind {

class Ledger;

// "<file>.bak": where a file that failed to load is kept.
std::filesystem::path kept_file_path(const std::filesystem::path& file);

// Copies `file` to kept_file_path(file), replacing an older copy, and says so on one warning
// line. True when there is no file to keep. False after an error line when the copy failed: the
// caller must then leave the file alone.
bool keep_unreadable_file(Ledger& ledger, const std::filesystem::path& file);

// The same for a file that is kept for another reason: the warning line reads "{file} {why};
// it was kept as {file}.bak.".
bool keep_file(Ledger& ledger, const std::filesystem::path& file, std::string_view why);

}  // namespace ferrowind
