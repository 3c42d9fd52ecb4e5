// The release checks: at start-up a one-line notice, from the menu a full report that also
// hands back the download link when a release other than the running one is out.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace ferrowind {

struct Shell;

// Prints at most one notice: a heading naming a newer release, or an error line.
void startup_update_warn(Shell& shell);

// (shown version, update download link); the link is present exactly when the latest release's
// tag differs from the running version. Both absent after an error line.
std::pair<std::optional<std::string>, std::optional<std::string>> check_for_updates(Shell& shell);

}  // namespace ferrowind
