#include "manager/shell/path_entry.h"

#include <gtest/gtest.h>

#include <sstream>

#include "manager/console/ledger.h"
#include "platform/paths.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

using testing_support::error_line;
using testing_support::TempFolder;

const std::vector<std::string> LOADERS = {"StarMap.exe", "Ksaloader.exe"};
const std::vector<std::string> GAME = {"KSA.exe"};

// Runs the check from inside `folder`, so relative answers are relative to it.
class CheckEnteredPath : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(temp_.path());
    // The temporary folder may be reached through a link (/tmp on some systems).
    root_ = fs::current_path();
  }
  void TearDown() override { fs::current_path(previous_); }

  std::optional<fs::path> check(std::string_view typed,
                                const std::optional<std::vector<std::string>>& required) {
    out_.str("");
    Ledger ledger(out_);
    return check_entered_path(ledger, typed, required);
  }

  TempFolder temp_;
  fs::path previous_;
  fs::path root_;
  std::ostringstream out_;
};

TEST_F(CheckEnteredPath, RefusesWhatDoesNotExistAsTyped) {
  temp_.write("game/KSA.exe", "x");
  const std::string game = platform::to_utf8(root_ / "game");
  std::vector<std::string> answers = {
      "", " cancel", "cancel ", " " + game, "\"" + game + "\"", "'" + game + "'", "missing"};
#ifndef _WIN32
  // (Windows drops trailing spaces from path names, and links need rights there.)
  answers.push_back(game + " ");
  fs::create_symlink(root_ / "nowhere", root_ / "broken");
  answers.push_back("broken");
#endif
  for (const std::string& typed : answers) {
    EXPECT_EQ(check(typed, GAME), std::nullopt) << typed;
    EXPECT_EQ(out_.str(), error_line("Path does not exist.")) << typed;
  }
}

TEST_F(CheckEnteredPath, RefusesAPathWithoutAnyRequiredFile) {
  temp_.write("loader/readme.txt", "x");
  temp_.write("loader/starmap.exe.bak", "x");
  fs::create_directories(root_ / "loader" / "StarMap.exe");  // a folder, not a file
  temp_.write("file.txt", "x");
  for (const char* typed : {"loader", "file.txt"}) {
    EXPECT_EQ(check(typed, LOADERS), std::nullopt) << typed;
    EXPECT_EQ(out_.str(), error_line("Path missing required file(s): StarMap.exe, Ksaloader.exe"))
        << typed;
  }
  EXPECT_EQ(check("loader", GAME), std::nullopt);
  EXPECT_EQ(out_.str(), error_line("Path missing required file(s): KSA.exe"));
}

TEST_F(CheckEnteredPath, TakesAnyOneRequiredFileOrNoneWhenNoneIsRequired) {
  temp_.write("second/Ksaloader.exe", "x");
  temp_.write("target.exe", "x");
  temp_.write("plain/other.txt", "x");
  EXPECT_EQ(check("second", LOADERS), root_ / "second");
#ifndef _WIN32
  fs::create_directory(root_ / "linked");
  fs::create_symlink(root_ / "target.exe", root_ / "linked" / "StarMap.exe");
  EXPECT_EQ(check("linked", LOADERS), root_ / "linked");  // a link to a file is a file
#endif
  EXPECT_EQ(check("plain", std::nullopt), root_ / "plain");
  EXPECT_EQ(check("target.exe", std::nullopt), root_ / "target.exe");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(CheckEnteredPath, ReturnsTheAbsoluteNormalForm) {
  temp_.write("Games/KSA/KSA.exe", "x");
  fs::create_directories(root_ / "Games" / "Other");
  const fs::path game = root_ / "Games" / "KSA";
  const std::string absolute = platform::to_utf8(game);
  const std::vector<std::string> answers = {
      "Games/KSA",    "./Games/KSA",        "Games/KSA/",
      "Games//KSA//", "Games/Other/../KSA", "Games/./Other/../../Games/KSA/.",
      absolute,       absolute + "/",       platform::to_utf8(root_) + "//Games/KSA"};
  for (const std::string& typed : answers) {
    const auto result = check(typed, GAME);
    ASSERT_TRUE(result) << typed << ": " << out_.str();
    EXPECT_EQ(*result, game) << typed;
    EXPECT_EQ(platform::to_utf8(*result), absolute) << typed;
  }
}

TEST_F(CheckEnteredPath, TakesNamesBeyondAscii) {
  for (const char* name : {"Jos\xc3\xa9", "\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b",
                           "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0 \xf0\x9f\x9a\x80"}) {
    temp_.write(std::string(name) + "/KSA.exe", "x");
    const auto result = check(name, GAME);
    ASSERT_TRUE(result) << name << ": " << out_.str();
    EXPECT_EQ(platform::to_utf8(*result),
              platform::to_utf8(root_) + platform::PATH_SEPARATOR + name);
  }
}

TEST(AbsoluteNormal, ResolvesDotsAndDropsDoubledAndTrailingSeparators) {
  const std::string sep(1, platform::PATH_SEPARATOR);
#ifdef _WIN32
  const std::string root = "C:\\";
#else
  const std::string root = "/";
#endif
  struct Case {
    std::string given, expected;
  };
  const Case cases[] = {
      {root + "a/b/", root + "a" + sep + "b"},
      {root + "a//b", root + "a" + sep + "b"},
      {root + "a/./b/../c", root + "a" + sep + "c"},
      {root + "a/b/../..", root},
      {root, root},
      {root + "a/b/.", root + "a" + sep + "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::to_utf8(absolute_normal(platform::to_path(c.given))), c.expected)
        << c.given;
  }
  EXPECT_EQ(absolute_normal("x/../y"), fs::current_path() / "y");
}

}  // namespace
}  // namespace ferrowind
