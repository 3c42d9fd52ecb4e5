// What the Ledger prints for the given calls: tests build the lines they expect with the Ledger
// itself and compare them with what the code under test printed.
#pragma once

#include <functional>
#include <sstream>
#include <string>

#include "manager/shell/ledger.h"

namespace testing_support {

inline std::string ledger_lines(const std::function<void(ferrowind::Ledger&)>& print) {
  std::ostringstream out;
  ferrowind::Ledger ledger(out);
  print(ledger);
  return out.str();
}

}  // namespace testing_support
