#include "manager/console/ledger.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ferrowind {
namespace {

const std::string RULE = [] {
  std::string rule;
  for (int i = 0; i < 60; ++i) rule += "\u2500";
  return rule;
}();

TEST(Ledger, BannerResetsOnlyAfterTheSecondRule) {
  std::ostringstream out;
  Ledger ledger(out);
  ledger.header("Ferrowind v0.1.6a");
  EXPECT_EQ(out.str(), "\x1b[96m" + RULE + "\n\x1b[1m\x1b[96m  Ferrowind v0.1.6a\x1b[0m\n\x1b[96m" +
                           RULE + "\x1b[0m\n");
}

TEST(Ledger, WithoutColoursEveryCodeIsLeftOutAndTheTextKept) {
  std::ostringstream out;
  Ledger ledger(out, 3, false);
  ledger.header("T\u00e9");
  ledger.heading("H");
  ledger.block({{"Key", "v[1m]"}, {"K", "w"}});
  ledger.success("ok");
  ledger.error("bad: [91m");
  EXPECT_EQ(out.str(),
            "\u2500\u2500\u2500\n  T\u00e9\n\u2500\u2500\u2500\n\nH\n  Key : v[1m]\n  K   : w\n"
            "  OK    : ok\n  ERROR : bad: [91m\n");
}

TEST(Ledger, StatusLinesShareTheMessageColumn) {
  std::ostringstream out;
  Ledger ledger(out);
  ledger.heading("Path Setup");
  ledger.info("a");
  ledger.success("b");
  ledger.error("c");
  EXPECT_EQ(out.str(),
            "\n\x1b[1m\x1b[93mPath Setup\x1b[0m\n"
            "\x1b[96m  a\x1b[0m\n"
            "\x1b[92m  OK    : b\x1b[0m\n"
            "\x1b[91m  ERROR : c\x1b[0m\n");
}

TEST(Ledger, MultiLineInfoKeepsColourAroundTheWhole) {
  std::ostringstream out;
  Ledger ledger(out);
  ledger.info("Tried:\n  Mod Loader: x");
  EXPECT_EQ(out.str(), "\x1b[96m  Tried:\n  Mod Loader: x\x1b[0m\n");
}

TEST(LedgerBlock, AlignsTheSeparatorAfterTheLongestKey) {
  std::ostringstream out;
  Ledger ledger(out);
  Ledger::Entries entries;
  for (int i = 1; i <= 10; ++i) entries.emplace_back(std::to_string(i), "mod " + std::to_string(i));
  ledger.block(entries);
  std::string expected;
  for (int i = 1; i <= 9; ++i)
    expected += "  " + std::to_string(i) + "  : mod " + std::to_string(i) + "\n";
  expected += "  10 : mod 10\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(LedgerBlock, PadsByCharactersNotBytes) {
  std::ostringstream out;
  Ledger ledger(out);
  ledger.block({{"Größe", "1"}, {"Author", "2"}, {"作者", "3"}});
  EXPECT_EQ(out.str(), "  Größe  : 1\n  Author : 2\n  作者     : 3\n");
}

TEST(LedgerBlock, EmptyBlockSaysNone) {
  std::ostringstream out;
  Ledger ledger(out);
  ledger.block({});
  EXPECT_EQ(out.str(), "  (none)\n");
}

}  // namespace
}  // namespace ferrowind
