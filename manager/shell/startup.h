// Start-up: the banner, the manager's own files, and the release notice.
#pragma once

namespace ferrowind {

struct Shell;

// Prints the banner, starts the release check beside everything that follows, and creates the
// settings file and the staging folder when they are missing. The menu shows the check's
// notice.
void initialize(Shell& shell);

}  // namespace ferrowind
