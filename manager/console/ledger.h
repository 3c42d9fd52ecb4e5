// The Ledger: the one console object for every status line the manager prints. It gives the
// manager its look: framed banners, yellow headings, aligned key/value blocks and coloured
// one-line status messages. Prompts (ask.h) and menu lines (platform::say) are printed plainly.
#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrowind {

class Ledger {
 public:
  static constexpr std::string_view RESET = "\x1b[0m";
  static constexpr std::string_view CYAN = "\x1b[96m";
  static constexpr std::string_view GREEN = "\x1b[92m";
  static constexpr std::string_view RED = "\x1b[91m";
  static constexpr std::string_view YELLOW = "\x1b[93m";
  static constexpr std::string_view BOLD = "\x1b[1m";

  using Entries = std::vector<std::pair<std::string, std::string>>;

  // Without `colours` every line is printed with its colour codes left out.
  explicit Ledger(std::ostream& out = std::cout, int rule_width = 60, bool colours = true);

  // A banner: a cyan rule, the bold title, a second rule.
  void header(std::string_view title);
  // An empty line, then the title in bold yellow.
  void heading(std::string_view title);
  // One line per pair: the keys padded to one width (in characters), " : ", the value.
  void block(const Entries& entries);
  void info(std::string_view message);
  void success(std::string_view message);
  void error(std::string_view message);
  void warning(std::string_view message);

  const int width;
  const std::string line;

 private:
  void print(std::string_view text);

  std::ostream& out_;
  bool colours_;
};

}  // namespace ferrowind
