// Asking on the console: the prompt is flushed before the answer is read, so it is on the screen
// while the player types; answers are taken exactly as typed.
#include "manager/console/ask.h"

#include "manager/console/ledger.h"

#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/unicode.h"

namespace ferrowind {
namespace {

// The answer every question gets while it is set.
std::optional<std::string> fixed_answer;

}  // namespace

void answer_every_question(std::optional<std::string> answer) {
  fixed_answer = std::move(answer);
}

std::string ask(std::string_view prompt) {
  std::cout << prompt;
  if (fixed_answer) {
    std::cout << *fixed_answer << '\n';
    std::cout.flush();
    return *fixed_answer;
  }
  std::cout.flush();
  auto line = platform::read_line();
  if (!line) throw InputClosed{};
  return *line;
}

bool is_yes(std::string_view answer) {
  return platform::to_lower(answer) == "y";
}

std::optional<std::size_t> chosen_list_position(std::string_view answer, std::size_t count) {
  const auto number = platform::decimal_number(answer);
  if (!number || *number < 1 || *number > count) return std::nullopt;
  return static_cast<std::size_t>(*number - 1);
}

ListChoice choose_from_list(Ledger& ledger, std::string_view title,
                            const std::vector<std::string>& labels, std::string_view prompt) {
  ledger.heading(title);
  Ledger::Entries entries;
  for (std::size_t i = 0; i < labels.size(); ++i)
    entries.emplace_back(std::to_string(i + 1), labels[i]);
  ledger.block(entries);

  const std::string answer = ask(prompt);
  if (answer == "q" || answer == "Q") return {.quit = true, .position = std::nullopt};
  const auto position = chosen_list_position(answer, labels.size());
  if (!position) ledger.error("Invalid choice.");
  return {.quit = false, .position = position};
}

}  // namespace ferrowind
