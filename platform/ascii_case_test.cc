#include "platform/ascii_case.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AsciiCase, FoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(ascii_lower("Ferrowind.EXE"), "ferrowind.exe");
  EXPECT_EQ(ascii_lower("@[`{ AZaz 09"), "@[`{ azaz 09");
  // Letters beyond ASCII, and every byte of their UTF-8 form, stay as they are.
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // ÉTé
}

TEST(AsciiCase, ComparesWholeNamesWithoutRegardToAsciiCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Swapwick.exe", "SWAPWICK.EXE", true},
      {"swapwick.exe", "swapwick.exe", true},
      {"", "", true},
      {"swapwick.exe", "swapwick.ex", false},
      {"swapwick.exe", "swapwick.exe ", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é differ beyond ASCII
      {"[", "{", false},                // 0x5B and 0x7B are no letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace platform
