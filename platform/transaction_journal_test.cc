// The journal read back as outside input: hostile and broken journals are refused with the line
// and the reason, on each system by its own naming rules, and whatever is taken reads back to
// exactly the text it came from.
#include "platform/transaction_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view HEADER = "staged change 1\n";

struct JournalCase {
  std::string text;
  std::string posix;    // the reason on POSIX systems, "" when the journal is taken
  std::string windows;  // the same on Windows
};

std::string damaged(int line, const std::string& reason) {
  return "the journal is damaged: line " + std::to_string(line) + ": " + reason;
}

std::string outside(int line, const std::string& path) {
  return damaged(line, "\"" + path + "\" is not a plain path below the target");
}

TEST(Journal, HostileAndBrokenJournalsAreRefusedWithTheLineAndTheReason) {
  const std::string h(HEADER);
  const std::vector<JournalCase> cases = {
      // The text as a whole.
      {"", damaged(1, "the journal is empty"), damaged(1, "the journal is empty")},
      {"staged change 1", damaged(1, "it is cut short"), damaged(1, "it is cut short")},
      {"staged change 2\n", damaged(1, "not the journal's first line"),
       damaged(1, "not the journal's first line")},
      {"staged change 1\r\nnew\t0\tA\r\n", damaged(1, "not the journal's first line"),
       damaged(1, "not the journal's first line")},
      {h + "new\t0\tA", damaged(2, "it is cut short"), damaged(2, "it is cut short")},
      {"\x7f"
       "ELF\x02\x01\x01 garbage\n",
       damaged(1, "not the journal's first line"), damaged(1, "not the journal's first line")},
      // The lines.
      {h + "delete\t0\tA\n", damaged(2, "not a move"), damaged(2, "not a move")},
      {h + "new 0 A\n", damaged(2, "not a move"), damaged(2, "not a move")},
      {h + "new\t0\n", damaged(2, "not a move"), damaged(2, "not a move")},
      {h + "new\t0\tA\\q\n", damaged(2, "the path's escapes are not valid"),
       damaged(2, "the path's escapes are not valid")},
      {h + "new\t0\tA\\\n", damaged(2, "the path's escapes are not valid"),
       damaged(2, "the path's escapes are not valid")},
      {h + "replace\t0\tMod\t../Precious\n", damaged(2, "the path's escapes are not valid"),
       damaged(2, "the path's escapes are not valid")},
      {h + "new\t0\tMod\r\n", damaged(2, "the path's escapes are not valid"),
       damaged(2, "the path's escapes are not valid")},
      // Paths that lead out of the target, or are not one plain path below it.
      {h + "new\t0\t../Precious\n", outside(2, "../Precious"), outside(2, "../Precious")},
      {h + "new\t0\tA/../../Precious\n", outside(2, "A/../../Precious"),
       outside(2, "A/../../Precious")},
      {h + "new\t0\t..\n", outside(2, ".."), outside(2, "..")},
      {h + "new\t0\t/etc/passwd\n", outside(2, "/etc/passwd"), outside(2, "/etc/passwd")},
      {h + "new\t0\tC:/Windows\n", outside(2, "C:/Windows"), outside(2, "C:/Windows")},
      {h + "new\t0\tc:x\n", outside(2, "c:x"), outside(2, "c:x")},
      {h + "new\t0\t\n", outside(2, ""), outside(2, "")},
      {h + "new\t0\tA//b\n", outside(2, "A//b"), outside(2, "A//b")},
      {h + "new\t0\tA/\n", outside(2, "A/"), outside(2, "A/")},
      {h + "new\t0\t./A\n", outside(2, "./A"), outside(2, "./A")},
      {h + "new\t0\tA/" + std::string("b\0c", 3) + "\n", outside(2, std::string("A/b\0c", 5)),
       outside(2, std::string("A/b\0c", 5))},
      // Names only Windows reads differently: a second separator, a device, a stream, a name
      // it would cut.
      {h + "new\t0\tA\\\\..\\\\..\\\\Precious\n", "", outside(2, "A\\..\\..\\Precious")},
      {h + "new\t0\t\\\\\\\\server\\\\share\n", "", outside(2, "\\\\server\\share")},
      {h + "new\t0\tMod/CON\n", "", outside(2, "Mod/CON")},
      {h + "new\t0\tMod/nul.txt\n", "", outside(2, "Mod/nul.txt")},
      {h + "new\t0\tCOM1\n", "", outside(2, "COM1")},
      {h + "new\t0\tMod/a:stream\n", "", outside(2, "Mod/a:stream")},
      {h + "new\t0\tMod/a.\n", "", outside(2, "Mod/a.")},
      {h + "new\t0\tMod/a \n", "", outside(2, "Mod/a ")},
      // Moves that would overlap.
      {h + "new\t0\tA\nnew\t0\tA\n", damaged(3, "\"A\" is named by an earlier move too"),
       damaged(3, "\"A\" is named by an earlier move too")},
      {h + "new\t0\tMod/a.txt\nnew\t0\tmod/A.TXT\n", "",
       damaged(3, "\"mod/A.TXT\" is named by an earlier move too")},
      {h + "new\t0\tA/b/c\nnew\t0\tA\n",
       damaged(2, "\"A/b/c\" lies inside the entry of another move"),
       damaged(2, "\"A/b/c\" lies inside the entry of another move")},
      {h + "new\t0\tA\nreplace\t1\ta/b\n", "",
       damaged(3, "\"a/b\" lies inside the entry of another move")},
      // The numbers.
      {h + "replace\t1\tA\n", damaged(2, "the number 1 is out of range or not unique"),
       damaged(2, "the number 1 is out of range or not unique")},
      {h + "replace\t0\tA\nreplace\t0\tB\n",
       damaged(3, "the number 0 is out of range or not unique"),
       damaged(3, "the number 0 is out of range or not unique")},
      {h + "new\t3\tA\n", damaged(2, "a new entry has the number 3"),
       damaged(2, "a new entry has the number 3")},
      {h + "replace\t-1\tA\n", damaged(2, "not a number"), damaged(2, "not a number")},
      {h + "replace\t01\tA\n", damaged(2, "not a number"), damaged(2, "not a number")},
      {h + "replace\t\tA\n", damaged(2, "not a number"), damaged(2, "not a number")},
      {h + "replace\t 0\tA\n", damaged(2, "not a number"), damaged(2, "not a number")},
      {h + "replace\t18446744073709551617\tA\n", damaged(2, "the number is out of range"),
       damaged(2, "the number is out of range")},
      // Journals as they are written.
      {h, "", ""},
      {h + "replace\t0\tMod/data/old.bin\nnew\t0\tMod/data/new.bin\nreplace\t2\tOther\n", "", ""},
      {h + "new\t0\tMod \xc3\xbc/\xe2\x9c\x93.txt\n", "", ""},
  };
  for (const JournalCase& c : cases) {
#ifdef _WIN32
    const std::string& expected = c.windows;
#else
    const std::string& expected = c.posix;
#endif
    SCOPED_TRACE(testing::Message() << "journal: " << testing::PrintToString(c.text));
    const auto moves = parse_journal(c.text);
    if (expected.empty()) {
      ASSERT_TRUE(moves) << moves.reason();
      EXPECT_EQ(journal_text(*moves), c.text);
    } else {
      ASSERT_FALSE(moves);
      EXPECT_EQ(moves.reason(), expected);
    }
  }
}

TEST(Journal, AJournalLargerThanAnyPlanIsRefusedWhole) {
  std::string text(HEADER);
  const std::string line = "new\t0\t" + std::string(200, 'x');
  for (int i = 0; text.size() <= MAX_JOURNAL_BYTES; ++i) text += line + std::to_string(i) + "\n";
  const auto moves = parse_journal(text);
  ASSERT_FALSE(moves);
  EXPECT_EQ(moves.reason(), "the journal is damaged: it is too large");
}

TEST(Journal, NamesWithTabsLineBreaksAndBackslashesReadBackExactly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names cannot hold tabs, line breaks or backslashes";
#else
  const std::vector<PlannedMove> moves = {
      {false, 0, "Odd\tname\nwith\\breaks\r/f.txt"},
      {true, 1, "Mod/back\\slash"},
  };
  ASSERT_TRUE(check_moves(moves));
  const std::string text = journal_text(moves);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "one line per move";
  const auto read = parse_journal(text);
  ASSERT_TRUE(read) << read.reason();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].path, moves[0].path);
  EXPECT_FALSE((*read)[0].replaces);
  EXPECT_EQ((*read)[1].path, moves[1].path);
  EXPECT_TRUE((*read)[1].replaces);
  EXPECT_EQ((*read)[1].number, 1u);
#endif
}

TEST(Journal, APlanThatWouldNotReadBackIsRefusedBeforeItIsWritten) {
  EXPECT_TRUE(check_moves({{false, 0, "Mod"}, {true, 1, "Other/file.txt"}}));
  const auto refused = check_moves({{false, 0, "Mod"}, {false, 0, "../x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "move 2: \"../x\" is not a plain path below the target");
}

}  // namespace
}  // namespace platform
