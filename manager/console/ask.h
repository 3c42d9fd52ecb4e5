// Questions: a prompt is printed as it is, without the Ledger's styling, and the answer is read
// as one console line. Plain menu lines are platform::say's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrowind {

class Ledger;

// Thrown when standard input has ended: nobody is left to answer, so the manager unwinds to the
// menu loop, which ends as if the player had quit. Deliberately not a std::exception, so that
// the menu's handler for unexpected failures never takes it.
struct InputClosed {};

// Prints `prompt` without a line break and returns the next line typed, exactly as typed
// (without its line break). Throws InputClosed at the end of input.
std::string ask(std::string_view prompt);

// Makes every later question answered with `answer`, shown after its prompt as if typed, instead
// of reading standard input; nullopt goes back to reading it. For commands run without a player.
void answer_every_question(std::optional<std::string> answer);

// The position in a numbered list of `count` entries (numbered from 1) that an answer picks, or
// absent. The answer is taken as typed: decimal digits of any script and nothing else.
std::optional<std::size_t> chosen_list_position(std::string_view answer, std::size_t count);

// What the player picked from a numbered list: quit ("q" in either case), or the position picked
// (absent after "Invalid choice.").
struct ListChoice {
  bool quit = false;
  std::optional<std::size_t> position;
};

// Shows `labels` under the heading `title` as a numbered block, asks `prompt` and reads the answer.
ListChoice choose_from_list(Ledger& ledger, std::string_view title,
                            const std::vector<std::string>& labels, std::string_view prompt);

// True for a yes: the answer, lower-cased, is exactly "y".
bool is_yes(std::string_view answer);

}  // namespace ferrowind
