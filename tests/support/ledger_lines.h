// What the Ledger prints for the given calls: tests build the lines they expect with the Ledger
// itself and compare them with what the code under test printed. Only the Ledger's own test
// spells out its colours.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "manager/console/ledger.h"

namespace testing_support {

inline std::string ledger_lines(const std::function<void(ferrowind::Ledger&)>& print) {
  std::ostringstream out;
  ferrowind::Ledger ledger(out);
  print(ledger);
  return out.str();
}

// The lines of one Ledger call each.
inline std::string heading_lines(std::string_view title) {
  return ledger_lines([&](ferrowind::Ledger& l) { l.heading(title); });
}
inline std::string info_line(std::string_view message) {
  return ledger_lines([&](ferrowind::Ledger& l) { l.info(message); });
}
inline std::string success_line(std::string_view message) {
  return ledger_lines([&](ferrowind::Ledger& l) { l.success(message); });
}
inline std::string error_line(std::string_view message) {
  return ledger_lines([&](ferrowind::Ledger& l) { l.error(message); });
}
inline std::string warning_line(std::string_view message) {
  return ledger_lines([&](ferrowind::Ledger& l) { l.warning(message); });
}

}  // namespace testing_support
