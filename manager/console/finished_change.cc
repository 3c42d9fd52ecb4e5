// The warning lines of a finished change. Only the first few skipped entries are named: an
// interrupted install of a whole mod can leave thousands.
#include "manager/console/finished_change.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "manager/console/ledger.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

constexpr std::size_t NAMED_ENTRIES = 5;

}  // namespace

void report_left_as_found(Ledger& ledger, const platform::FinishedChange& finished,
                          std::string_view change) {
  if (finished.ending == platform::Ending::set_aside) {
    ledger.warning("Did not finish " + std::string(change) + ": " +
                   platform::printable(finished.damage) + ". Its work folder was renamed to " +
                   platform::printable(platform::to_utf8(finished.set_aside_as)) +
                   ", and nothing else was changed.");
    return;
  }
  const std::size_t count = finished.skipped.size();
  if (count == 0) return;
  std::string named;
  for (std::size_t i = 0; i < std::min(count, NAMED_ENTRIES); ++i) {
    named += (i == 0 ? "" : ", ") + platform::printable(finished.skipped[i]);
  }
  if (count > NAMED_ENTRIES) named += ", and " + std::to_string(count - NAMED_ENTRIES) + " more";
  const bool one = count == 1;
  ledger.warning("Left " + std::to_string(count) + (one ? " entry of " : " entries of ") +
                 std::string(change) + " as found, as " + (one ? "it" : "they") +
                 " changed after the interruption: " + named + ".");
}

}  // namespace ferrowind
