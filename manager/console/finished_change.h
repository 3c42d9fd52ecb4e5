// What finishing a change that a kill interrupted left undone, said on the console: the entries
// left as the player changed them, or a damaged journal that was set aside unused.
#pragma once

#include <string_view>

#include "platform/transaction.h"

namespace ferrowind {

class Ledger;

// One warning line when `finished` left entries as found or set a damaged journal aside, naming
// them or the folder it was renamed to; nothing otherwise. `change` names the change in the
// line ("the interrupted install in ...").
void report_left_as_found(Ledger& ledger, const platform::FinishedChange& finished,
                          std::string_view change);

}  // namespace ferrowind
