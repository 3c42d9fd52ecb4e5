// Helpers shared by the fuzz targets: a scratch folder for the targets that work on files, and
// the check that turns a broken property into a finding.
#pragma once

#include <filesystem>
#include <string_view>

namespace fuzzing {

// A folder of this process's own under the system's temporary folder, made on first use and
// removed with everything inside when the process exits normally.
const std::filesystem::path& scratch_folder();

// When `condition` is false: prints `what` to standard error and aborts, so that libFuzzer
// keeps the input that broke the property.
void require(bool condition, std::string_view what);

// Whether `bytes` is strict UTF-8 (the program's console text must always be).
bool is_utf8(std::string_view bytes);

}  // namespace fuzzing
