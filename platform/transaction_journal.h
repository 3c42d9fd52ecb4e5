// The journal of a staged change (platform/transaction): the plan of moves as text. The text is
// read back after a kill, when anything may have written over it (a bad sector, a hand edit,
// another program), so reading it trusts nothing: a journal is taken only when every line is
// exactly as this program writes it and every path names a plain entry below the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// The largest journal read back: far more than the moves of the largest archive allowed need.
inline constexpr std::uint64_t MAX_JOURNAL_BYTES = std::uint64_t{64} << 20;

// One move of the plan. The staged entry at staging/`path` takes the place of target/`path`;
// when something stood there (`replaces`), it is first set aside under its `number`.
struct PlannedMove {
  bool replaces = false;
  std::size_t number = 0;  // unique among the moves that replace, below their count; 0 otherwise
  std::string path;        // relative to the target and to the staging folder, parts split by '/'
};

// The journal's text: a header line, then one line per move ("new" or "replace", the number
// and the path, separated by tabs; tabs, line ends and backslashes in the path escaped).
std::string journal_text(const std::vector<PlannedMove>& moves);

// The moves of a journal's text. Fails ("the journal is damaged: line 3: ...") unless the text
// is whole and every move keeps the rules of check_moves.
Result<std::vector<PlannedMove>> parse_journal(std::string_view text);

// The rules a plan keeps, so that carrying it out, undoing it or finishing it after a kill
// never reaches outside the target: every path is relative, made of names this system keeps as
// they are (no "..", no root or drive letter, no device name where names can open devices) and
// names one entry, none of them below another; the numbers of the moves that replace are
// unique and below the count of moves, and 0 for the others. Fails naming the first move that
// breaks one ("move 3: ...").
Status check_moves(const std::vector<PlannedMove>& moves);

}  // namespace platform
