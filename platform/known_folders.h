// The folders the system keeps for the user wherever the user moved them.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's Documents folder as Windows reports it (the known folder FOLDERID_Documents), which
// may have been moved to another drive or redirected by OneDrive or a domain's policy; nullopt
// where the system keeps no such folder (POSIX) or cannot tell.
std::optional<std::string> documents_folder();

}  // namespace platform
