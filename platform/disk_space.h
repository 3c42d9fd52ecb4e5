// Free space on a volume, so that work which writes a known amount can be refused before its
// first byte instead of failing half way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace platform {

// The bytes this user may still write on the volume that holds `folder` (which must exist).
// Fails with the system's reason.
Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder);

// A byte count for people: "512 bytes", "1.5 KiB", "200.0 MiB", "16.0 GiB".
std::string readable_size(std::uint64_t bytes);

}  // namespace platform
