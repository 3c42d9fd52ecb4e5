#include "manager/mods/companion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "platform/toml.h"
#include "tests/support/temp_folder.h"

namespace ferrowind {
namespace {

// What a reading saw: "R:name|link" / "O:name|link" per entry, then the outcome.
struct Reading {
  std::vector<std::string> seen;
  bool ok = true;
  std::string reason;
};

Reading read(const std::string& document, std::size_t stop_after = 1000) {
  auto parsed = platform::parse_toml(document);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.reason());
  Reading reading;
  if (!parsed.ok()) return reading;
  const platform::Status status = read_dependencies(*parsed, [&](const DependencyEntry& entry) {
    reading.seen.push_back((entry.kind == DependencyKind::required ? "R:" : "O:") + entry.name +
                           "|" + entry.link);
    return reading.seen.size() < stop_after;
  });
  reading.ok = status.ok();
  if (!status.ok()) reading.reason = status.reason();
  return reading;
}

using Seen = std::vector<std::string>;

TEST(ReadDependenciesTest, RequiredListFirstThenOptionalInArrayOrder) {
  const Reading r = read(
      "optional_dependencies = [{name = 'O1', link = 'l1'}, {name = 'O2'}]\n"
      "dependencies = [{link = 'x', name = 'R1'}, {name = 'R2', link = 'y'}]\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.seen, (Seen{"R:R1|x", "R:R2|y", "O:O1|l1", "O:O2|"}));
}

TEST(ReadDependenciesTest, ArrayOfTablesSectionsCount) {
  const Reading r = read(
      "[[dependencies]]\nname = 'A'\nlink = 'https://a'\n"
      "[[dependencies]]\nname = 'B'\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.seen, (Seen{"R:A|https://a", "R:B|"}));
}

TEST(ReadDependenciesTest, IgnoresWhatIsNotAListOfTables) {
  // A table instead of an array, a string instead of an array, elements that are not tables.
  const Reading r = read(
      "dependencies = {name = 'Table', link = 'x'}\n"
      "optional_dependencies = ['Alpha', 1, [{name = 'Nested'}], {name = 'Kept', link = 'k'}]\n"
      "[metadata]\nname = 'NotADependency'\n");
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.seen, (Seen{"O:Kept|k"}));
  EXPECT_TRUE(read("dependencies = 'Alpha'\noptional_dependencies = 3\n").seen.empty());
}

TEST(ReadDependenciesTest, TrimsAndSkipsEntriesWithoutName) {
  const Reading r = read(
      "dependencies = [\n"
      "  {link = 'https://only-link'},\n"
      "  {name = \" \\t\\u3000 \", link = 'https://blank-name'},\n"
      "  {name = '', link = ''},\n"
      "  {name = \"\\u00a0 Alpha \\n\", link = \"  https://a \\r\\n\"},\n"
      "  {name = \"\\u200bZero\"},\n"
      "  {},\n"
      "]\n");
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.seen, (Seen{"R:Alpha|https://a", "R:\u200bZero|"}));
}

TEST(ReadDependenciesTest, NonStringNameOrLinkFailsWhenReached) {
  struct Case {
    std::string document;
    Seen seen_before;
    std::string in_reason;
  };
  const std::vector<Case> cases = {
      {"dependencies = [{name = 'A'}, {name = 5, link = 'x'}, {name = 'C'}]\n", {"R:A|"}, "name"},
      {"dependencies = [{name = 'A'}, {link = 5}, {name = 'C'}]\n", {"R:A|"}, "link"},
      {"dependencies = [{name = 'A', link = 1979-05-27}]\n", {}, "link"},
      {"dependencies = [{name = ['A']}]\n", {}, "name"},
      {"dependencies = [{name = 'A'}, {name = 'B'}]\n"
       "optional_dependencies = [{name = 'C'}, {name = true}]\n",
       {"R:A|", "R:B|", "O:C|"},
       "optional_dependencies"},
      // An entry failing is reached after the ignored ones before it.
      {"dependencies = ['x', {link = 'only'}, {name = 1.5}]\n", {}, "entry 3"},
  };
  for (const auto& c : cases) {
    const Reading r = read(c.document);
    EXPECT_FALSE(r.ok) << c.document;
    EXPECT_EQ(r.seen, c.seen_before) << c.document;
    EXPECT_NE(r.reason.find(c.in_reason), std::string::npos) << c.document << " -> " << r.reason;
  }
}

TEST(ReadDependenciesTest, VisitorCanStopTheReading) {
  const std::string document =
      "dependencies = [{name = 'A'}, {name = 'B'}, {name = 5}]\n"
      "optional_dependencies = [{name = 'C'}]\n";
  const Reading r = read(document, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.seen, (Seen{"R:A|", "R:B|"}));
  EXPECT_FALSE(read(document).ok);
}

// The archive checks an entry asks for: "sha256=<hex>", "size=<n>" and "unusable=<why>" for
// whatever the entry gives.
std::string expectation_of(const std::string& fields) {
  auto parsed = platform::parse_toml("dependencies = [{name = 'A', link = 'l'" + fields + "}]\n");
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.reason());
  if (!parsed.ok()) return "";
  std::string text;
  const platform::Status status = read_dependencies(*parsed, [&](const DependencyEntry& entry) {
    if (entry.expected.sha256) text += "sha256=" + *entry.expected.sha256 + " ";
    if (entry.expected.size) text += "size=" + std::to_string(*entry.expected.size) + " ";
    if (!entry.unusable_expectation.empty()) text += "unusable=" + entry.unusable_expectation;
    return true;
  });
  EXPECT_TRUE(status.ok());
  return text;
}

TEST(ReadDependenciesTest, ArchiveChecksAreReadAndTheirFormChecked) {
  const std::string lower(64, 'a');
  const std::string mixed = "0123456789abcdefABCDEF" + std::string(42, 'F');
  struct Case {
    std::string fields;
    std::string seen;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {", sha256 = '" + lower + "'", "sha256=" + lower + " "},
      {", sha256 = '" + mixed + "', size = 0", "sha256=" + mixed + " size=0 "},
      {", size = 9007199254740993", "size=9007199254740993 "},
      {", sha256 = '" + std::string(63, 'a') + "'", "unusable=sha256 is not 64 hexadecimal digits"},
      {", sha256 = '" + std::string(63, 'a') + "g'",
       "unusable=sha256 is not 64 hexadecimal digits"},
      {", sha256 = ' " + lower + "'", "unusable=sha256 is not 64 hexadecimal digits"},
      {", sha256 = 0x1f", "unusable=sha256 is not a string (found int)"},
      {", size = -1", "unusable=size is negative (-1)"},
      {", size = 1e3", "unusable=size is not an integer (found float)"},
      {", size = '12'", "unusable=size is not an integer (found str)"},
      // Only the first problem is told.
      {", sha256 = 'x', size = -1", "unusable=sha256 is not 64 hexadecimal digits"},
  };
  for (const Case& c : cases) EXPECT_EQ(expectation_of(c.fields), c.seen) << c.fields;
}

class InstalledModIndexTest : public ::testing::Test {
 protected:
  std::filesystem::path content() const { return temp.path() / "Content"; }
  void mod(const std::string& folder, const std::string& descriptor) {
    temp.write("Content/" + folder + "/mod.toml", descriptor);
  }
  InstalledModIndex index() {
    return build_installed_mod_index(
        ledger, list_mod_folders(content(), ListedEntries::folders_only).folders);
  }

  testing_support::TempFolder temp;
  std::ostringstream out;
  Ledger ledger{out};
};

TEST_F(InstalledModIndexTest, MatchesNamesWithoutRegardToLetterCase) {
  mod("AlphaFolder", "name = 'ALPHA'\n");
  mod("Core", "name = 'Core'\n");
  mod("Greek", "name = 'ΣΟΦΙΑ'\n");
  const InstalledModIndex installed = index();
  EXPECT_TRUE(is_installed(installed, "Alpha"));
  EXPECT_TRUE(is_installed(installed, "alpha"));
  EXPECT_TRUE(is_installed(installed, "core"));
  EXPECT_TRUE(is_installed(installed, "σοφια"));
  // A dependency naming the folder the game knows the mod by counts too.
  EXPECT_TRUE(is_installed(installed, "alphafolder"));
  EXPECT_FALSE(is_installed(installed, "Alph"));
  EXPECT_FALSE(is_installed(installed, "ALPHAFOLDER "));
  EXPECT_EQ(out.str(), "");
}

TEST_F(InstalledModIndexTest, NamesAreNotTrimmed) {
  mod("BetaFolder", "name = 'Beta '\n");
  mod("GammaFolder", "name = ' Gamma'\n");
  const InstalledModIndex installed = index();
  EXPECT_FALSE(is_installed(installed, "Beta"));
  EXPECT_FALSE(is_installed(installed, "Gamma"));
  EXPECT_TRUE(installed.contains("beta "));
}

TEST_F(InstalledModIndexTest, OnlyFoldersWithANamedDescriptorCount) {
  mod("NoName", "version = '1.0'\n");
  mod("EmptyName", "name = ''\n");
  temp.write("Content/NoDescriptor/readme.txt", "name = 'Loose'\n");
  temp.write("Content/file.toml", "name = 'File'\n");
  temp.write("Content/Delta/sub/mod.toml", "name = 'Deep'\n");
  mod("Good", "name = 'Good'\n");
  const InstalledModIndex installed = index();
  EXPECT_EQ(installed, (InstalledModIndex{"good"}));
}

TEST_F(InstalledModIndexTest, ReadingCleansTheDescriptors) {
  mod("Clean", "\xEF\xBB\xBFname = 'Clean'\r\n\r\n");
  EXPECT_TRUE(is_installed(index(), "clean"));
  EXPECT_EQ(temp.read("Content/Clean/mod.toml"), "name = 'Clean'");
}

}  // namespace
}  // namespace ferrowind
