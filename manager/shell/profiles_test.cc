#include "manager/shell/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrowind {
namespace {

TEST(ProfilesTest, NamesThatCouldLeaveTheFolderOrNameADeviceAreRefused) {
  const std::vector<std::string> refused{
      "",          "a/b",        "a\\b",     "..",      ".",
      "../up",     "CON",        "con",      "Nul.txt", "com1",
      "LPT9",      "aux.backup", "x:y",      "what?",   "star*",
      "pipe|",     "q\"uote",    "<tag>",    "dot.",    "space ",
      "tab\there", "line\nend",  "\x1b[31m", "bad\xff", std::string(65, 'a'),
  };
  for (const std::string& name : refused) {
    EXPECT_TRUE(profile_name_problem(name).has_value()) << name;
  }
  const std::vector<std::string> allowed{
      "Career",
      "career 2",
      "Bob's mods",
      "COM0",
      "console",
      "LPT10",
      "nul-free",
      "Ünïcode ☄",
      std::string(64, 'a'),
      // 64 characters of two bytes each: the limit counts characters, not bytes.
      [] {
        std::string text;
        for (int i = 0; i < 64; ++i) text += "é";
        return text;
      }(),
  };
  for (const std::string& name : allowed) {
    EXPECT_FALSE(profile_name_problem(name).has_value())
        << name << ": " << *profile_name_problem(name);
  }
}

TEST(ProfilesTest, AProfileIsAModListFileInTheFolder) {
  const auto file = profile_file("profiles", "Career");
  EXPECT_EQ(file.filename().string(), "Career.ferrowind.toml");
  EXPECT_EQ(file.parent_path().string(), "profiles");
}

}  // namespace
}  // namespace ferrowind
