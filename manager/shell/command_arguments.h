// What every command shares: its arguments split into options and operands, the usage error,
// how the install questions are answered, and the shell that sends status lines to standard error
// while standard output holds a JSON document.
#pragma once

#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manager/console/ledger.h"
#include "manager/shell/program.h"

namespace ferrowind {

// The exit statuses of a command.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Prints "Ferrowind: {message}", an empty line and the usage text to standard error; returns
// EXIT_USAGE.
int usage_error(std::string_view message);

// An option a command knows, such as "--json" or "--game DIR".
struct Option {
  std::string_view name;
  bool takes_value = false;
};

// A command's arguments: the options given (in order, a value option with its value) and the
// operands.
struct ParsedArguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;

  bool has(std::string_view option) const;
  // The value of the last `option` given; nullopt when it was not given.
  std::optional<std::string> value(std::string_view option) const;
};

// Splits `arguments` by the options `known`: a value option takes the next argument; "--" ends
// the options, so that every later argument is an operand even when it starts with "-". nullopt
// after a usage error (an unknown option, a value missing).
std::optional<ParsedArguments> parse_arguments(const std::vector<std::string>& arguments,
                                               std::initializer_list<Option> known);

// How the dependency questions of an install are answered.
enum class Answers { by_terminal, all_yes, all_no };

// The answers that --yes or --no chose (by_terminal when neither); nullopt after a usage error
// when both were given.
std::optional<Answers> chosen_answers(const ParsedArguments& arguments);

// Makes the questions answered as chosen; on by_terminal they are declined, with a note, when
// standard input is not a terminal.
void set_answers(Shell& shell, Answers answers);

// Runs `command` with the status lines sent to standard error when `json` is set, so that standard
// output holds only the JSON document the command prints there.
template <typename Command>
int with_json_output(Shell& shell, bool json, Command command) {
  if (!json) return command(shell);
  Ledger status_lines(std::cerr, shell.ledger.width, false);
  Shell json_shell{status_lines, shell.program, shell.tls};
  return command(json_shell);
}

}  // namespace ferrowind
