// Start-up: the banner, the manager's own files, and the release notice.
#pragma once

namespace ferrowind {

struct Shell;

// Prints the banner, creates the settings file and the staging folder when they are missing,
// and shows the start-up update notice.
void initialize(Shell& shell);

}  // namespace ferrowind
