// Questions and plain lines: prompts and menu lines are printed as they are, without the
// Ledger's styling, and answers are read one console line at a time.
#pragma once

#include <string>
#include <string_view>

namespace ferrowind {

// Thrown when standard input has ended: nobody is left to answer, so the manager unwinds to
// main() and ends with status 0. Deliberately not a std::exception, so that handlers for
// failures never swallow it.
struct InputClosed {};

// Prints `prompt` without a line break and returns the next line typed, exactly as typed
// (without its line break). Throws InputClosed at the end of input.
std::string ask(std::string_view prompt);

// True for a yes: the answer, lower-cased, is exactly "y".
bool is_yes(std::string_view answer);

// Prints one plain line.
void say(std::string_view line);

}  // namespace ferrowind
