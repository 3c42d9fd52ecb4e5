// Every line is written whole and flushed, so status lines and the programs we start never
// interleave mid-line on the shared console.
#include "manager/console/ledger.h"

#include <algorithm>

#include "platform/unicode.h"

namespace ferrowind {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

}  // namespace

Ledger::Ledger(std::ostream& out, int rule_width, bool colours)
    : width(rule_width), line(repeat("\u2500", rule_width)), out_(out), colours_(colours) {}

void Ledger::print(std::string_view text) {
  if (colours_) {
    out_ << text << '\n';
  } else {
    // Every code this class prints is ESC '[' digits 'm'.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\x1b') {
        i = text.find('m', i);
        if (i == std::string_view::npos) break;
      } else {
        out_ << text[i];
      }
    }
    out_ << '\n';
  }
  out_.flush();
}

void Ledger::header(std::string_view title) {
  print(std::string(CYAN) + line);
  print(std::string(BOLD) + std::string(CYAN) + "  " + std::string(title) + std::string(RESET));
  print(std::string(CYAN) + line + std::string(RESET));
}

void Ledger::heading(std::string_view title) {
  print("");
  print(std::string(BOLD) + std::string(YELLOW) + std::string(title) + std::string(RESET));
}

void Ledger::block(const Entries& entries) {
  if (entries.empty()) {
    print("  (none)");
    return;
  }
  std::size_t key_width = 0;
  for (const auto& [key, value] : entries) {
    key_width = std::max(key_width, platform::code_point_count(key));
  }
  for (const auto& [key, value] : entries) {
    const std::size_t padding = key_width - platform::code_point_count(key);
    print("  " + key + std::string(padding, ' ') + " : " + value);
  }
}

void Ledger::info(std::string_view message) {
  print(std::string(CYAN) + "  " + std::string(message) + std::string(RESET));
}

void Ledger::success(std::string_view message) {
  print(std::string(GREEN) + "  OK    : " + std::string(message) + std::string(RESET));
}

void Ledger::error(std::string_view message) {
  print(std::string(RED) + "  ERROR : " + std::string(message) + std::string(RESET));
}

void Ledger::warning(std::string_view message) {
  print(std::string(YELLOW) + "  WARN  : " + std::string(message) + std::string(RESET));
}

}  // namespace ferrowind
