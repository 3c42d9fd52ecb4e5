// Splitting a command's arguments, the usage error and the answers to install questions.
#include "manager/shell/command_arguments.h"

#include <algorithm>
#include <iostream>

#include "manager/console/ask.h"
#include "manager/shell/command_line.h"
#include "platform/console.h"
#include "platform/unicode.h"

namespace ferrowind {

int usage_error(std::string_view message) {
  std::cerr << "Ferrowind: " << platform::printable(message) << "\n\n" << usage_text();
  std::cerr.flush();
  return EXIT_USAGE;
}

bool ParsedArguments::has(std::string_view option) const {
  return std::any_of(options.begin(), options.end(),
                     [&](const auto& given) { return given.first == option; });
}

std::optional<std::string> ParsedArguments::value(std::string_view option) const {
  std::optional<std::string> found;
  for (const auto& [name, value] : options) {
    if (name == option) found = value;
  }
  return found;
}

std::optional<ParsedArguments> parse_arguments(const std::vector<std::string>& arguments,
                                               std::initializer_list<Option> known) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      parsed.operands.insert(parsed.operands.end(), arguments.begin() + i + 1, arguments.end());
      break;
    }
    if (!argument.starts_with("-") || argument == "-") {
      parsed.operands.push_back(argument);
      continue;
    }
    const auto option = std::find_if(known.begin(), known.end(), [&](const Option& candidate) {
      return candidate.name == argument;
    });
    if (option == known.end()) {
      usage_error("unknown option " + argument);
      return std::nullopt;
    }
    if (!option->takes_value) {
      parsed.options.emplace_back(argument, "");
      continue;
    }
    if (i + 1 >= arguments.size()) {
      usage_error(argument + " needs a value");
      return std::nullopt;
    }
    parsed.options.emplace_back(argument, arguments[++i]);
  }
  return parsed;
}

std::optional<Answers> chosen_answers(const ParsedArguments& arguments) {
  const bool yes = arguments.has("--yes");
  const bool no = arguments.has("--no");
  if (yes && no) {
    usage_error("--yes and --no exclude each other");
    return std::nullopt;
  }
  return yes ? Answers::all_yes : no ? Answers::all_no : Answers::by_terminal;
}

void set_answers(Shell& shell, Answers answers) {
  if (answers == Answers::all_yes) {
    answer_every_question("y");
  } else if (answers == Answers::all_no) {
    answer_every_question("n");
  } else if (!platform::input_is_terminal()) {
    shell.ledger.info("Standard input is not a terminal: dependency downloads are declined.");
    answer_every_question("n");
  }
}

}  // namespace ferrowind
