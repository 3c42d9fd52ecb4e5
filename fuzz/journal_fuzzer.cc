// Fuzzes the reading of a staged change's journal with arbitrary bytes: it must take a journal or
// refuse it with a reason, never crash or throw. A journal it takes keeps every rule a plan keeps
// (no path out of the target), and writing its moves again gives back exactly the bytes read, so
// nothing in it was taken loosely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/transaction_journal.h"

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto moves = platform::parse_journal(input);
  if (!moves) {
    require(!moves.reason().empty(), "a refused journal has a reason");
    return 0;
  }
  require(bool(platform::check_moves(*moves)), "a journal taken keeps the rules of a plan");
  require(platform::journal_text(*moves) == input, "a journal taken reads back to its bytes");
  for (const platform::PlannedMove& move : *moves) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = move.path.find('/', start);
      const std::string_view part = std::string_view(move.path).substr(start, end - start);
      require(!part.empty() && part != "." && part != "..",
              "every path is relative and stays below the target");
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return 0;
}
