// What Ferrowind and Swapwick agree on about an update besides Swapwick's two arguments: the
// folder inside the install folder where Swapwick stages the new release and keeps the journal
// of replacing the old one. Whichever of the two programs starts next after a kill finishes
// that change (platform/transaction).
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view UPDATE_WORK_FOLDER = "swapwick-work";

}  // namespace platform
