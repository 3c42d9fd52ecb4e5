// Times as the player reads them: in the machine's local time.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The time `seconds` after 1970-01-01 UTC as local time, "2026-12-18 14:05".
std::string local_time_text(std::int64_t seconds);

// Seconds since 1970-01-01 UTC now.
std::int64_t seconds_since_epoch();

}  // namespace platform
