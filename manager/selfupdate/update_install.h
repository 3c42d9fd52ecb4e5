// The hand-off: download the release archive, unpack it into the temporary folder, start
// Swapwick to copy it over our folder, and end so that our files can be replaced.
#pragma once

#include <string>

namespace ferrowind {

struct Shell;

// Returns only when the update failed before the hand-off (after an error line); otherwise
// ends the process with status 0.
void install_update(Shell& shell, const std::string& download_url);

}  // namespace ferrowind
