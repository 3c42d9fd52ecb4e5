#include "manager/mods/mod_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "manager/console/ledger.h"
#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/links.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

using testing_support::ledger_lines;

std::string native(std::string_view text) {
  return platform::to_native_line_ends(text);
}

struct DescriptorCase {
  std::string label;
  std::string bytes;
  bool read_only;
  std::optional<std::string> text;  // what the cleaning returns
  std::optional<std::string> name;  // what read_mod_name returns
  // The one line the cleaning prints (none: nothing), worded with the descriptor's path.
  enum { none, warning, decode, rewrite } message;
  std::string reason;
};

TEST(ModDescriptor, CleansRewritesAndReadsTheName) {
  const std::vector<DescriptorCase> cases = {
      {"byte-order mark and CR LF", "\xEF\xBB\xBFname = \"Core\"\r\nversion = \"1.0\"\r\n", false,
       "name = \"Core\"\nversion = \"1.0\"", "Core", DescriptorCase::none, ""},
      {"U+FEFF inside a value", "name = \"Mod\xEF\xBB\xBFX\"\n", false, "name = \"ModX\"", "ModX",
       DescriptorCase::none, ""},
      {"leading blank lines, trailing spaces", "\n\r\n  \nname = 'Pad'  \t \n\n", false,
       "name = 'Pad'", "Pad", DescriptorCase::none, ""},
      {"lone CR is a line end", "a = 1\rname = 'CR'\r", false, "a = 1\nname = 'CR'", "CR",
       DescriptorCase::none, ""},
      {"U+3000 and U+0085 trimmed, U+200B kept",
       "\xE3\x80\x80\xC2\x85name = 'W' #\xE2\x80\x8B\xE3\x80\x80", false,
       "name = 'W' #\xE2\x80\x8B", "W", DescriptorCase::none, ""},
      {"already clean", "name = \"Clean\"", false, "name = \"Clean\"", "Clean",
       DescriptorCase::none, ""},
      {"no name", "version = \"2\"\n", false, "version = \"2\"", std::nullopt, DescriptorCase::none,
       ""},
      {"empty name", "name = \"\"", false, "name = \"\"", "", DescriptorCase::none, ""},
      {"integer name", "name = 5\n", false, "name = 5", "5", DescriptorCase::none, ""},
      {"only white space", "\xEF\xBB\xBF \r\n\t\xE3\x80\x80\x1C\n", false, std::nullopt,
       std::nullopt, DescriptorCase::warning, ""},
      {"empty file", "", false, std::nullopt, std::nullopt, DescriptorCase::warning, ""},
      {"Latin-1", "name = \"Caf\xE9 Cr\xE8me\"\n", false, std::nullopt, std::nullopt,
       DescriptorCase::decode,
       "'utf-8' codec can't decode byte 0xe9 in position 11: invalid continuation byte"},
      {"surrogate", "name = \"\xED\xA0\x80\"", false, std::nullopt, std::nullopt,
       DescriptorCase::decode,
       "'utf-8' codec can't decode byte 0xed in position 8: invalid continuation byte"},
      {"read-only, needs cleaning", "\xEF\xBB\xBFname = \"RO\"\r\n", true, std::nullopt,
       std::nullopt, DescriptorCase::rewrite, "Permission denied"},
      {"read-only, already clean", "name = \"RO\"", true, std::nullopt, std::nullopt,
       DescriptorCase::rewrite, "Permission denied"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool through_name : {false, true}) {
      testing_support::TempFolder folder;
      const fs::path file = folder.write("Mod/mod.toml", c.bytes);
      if (c.read_only) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
      const std::string shown = platform::to_utf8(file);

      std::ostringstream out;
      Ledger ledger(out);
      if (through_name) {
        EXPECT_EQ(read_mod_name(file, ledger), c.name);
      } else {
        EXPECT_EQ(clean_descriptor(file, ledger), c.text);
      }

      const std::string expected = ledger_lines([&](Ledger& l) {
        switch (c.message) {
          case DescriptorCase::none:
            break;
          case DescriptorCase::warning:
            l.warning(shown + " resulted in empty content after stripping. Skipping rewrite.");
            break;
          case DescriptorCase::decode:
            l.error("Failed to decode " + shown +
                    ". It might not be a standard text format: " + c.reason);
            break;
          case DescriptorCase::rewrite:
            l.error("An unexpected error occurred during file stripping/rewrite for " + shown +
                    ": " + c.reason);
            break;
        }
      });
      EXPECT_EQ(out.str(), expected);
      // The file holds the cleaned text, or its old bytes when the cleaning gave nothing.
      EXPECT_EQ(folder.read(file), c.text ? native(*c.text) : c.bytes);
    }
  }
}

TEST(ModDescriptor, RewritesOnlyWhenTheBytesChange) {
  testing_support::TempFolder folder;
  const fs::path clean = folder.write("A/mod.toml", native("name = \"A\"\nversion = 1"));
  const fs::path dirty = folder.write("B/mod.toml", "name = \"B\"\n");
  // Whole seconds: MinGW's standard library sets file times to the second.
  const fs::file_time_type long_ago = std::chrono::floor<std::chrono::seconds>(
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  fs::last_write_time(clean, long_ago);
  fs::last_write_time(dirty, long_ago);

  std::ostringstream out;
  Ledger ledger(out);
  EXPECT_EQ(read_mod_name(clean, ledger), "A");
  EXPECT_EQ(read_mod_name(dirty, ledger), "B");
  EXPECT_EQ(fs::last_write_time(clean), long_ago);
  EXPECT_NE(fs::last_write_time(dirty), long_ago);
  EXPECT_EQ(folder.read(dirty), "name = \"B\"");

  // Reading again changes nothing: the text is clean from then on.
  fs::last_write_time(dirty, long_ago);
  EXPECT_EQ(read_mod_name(dirty, ledger), "B");
  EXPECT_EQ(fs::last_write_time(dirty), long_ago);
  EXPECT_EQ(out.str(), "");
}

// A command that only reads gets the cleaned text and writes nothing, not even to check that it
// could.
TEST(ModDescriptor, ReadOnlyCleaningWritesNothing) {
  testing_support::TempFolder folder;
  const std::string dirty = "\xEF\xBB\xBF\r\nname = \"B\"\r\n";
  const fs::path file = folder.write("B/mod.toml", dirty);
  fs::permissions(file, fs::perms::owner_read);
  std::ostringstream out;
  Ledger ledger(out);
  EXPECT_EQ(read_mod_name(file, ledger, DescriptorCleaning::read_only), "B");
  EXPECT_EQ(clean_descriptor(file, ledger, DescriptorCleaning::read_only), "name = \"B\"");
  EXPECT_EQ(folder.read(file), dirty);
  EXPECT_EQ(out.str(), "");
  fs::permissions(file, fs::perms::owner_all);
}

// A descriptor that is a link, or lies in a linked folder, is read as it is: cleaning it would
// write outside the game or replace the link with a plain file. One that needs no cleaning is read
// without a word.
class LinkedDescriptor : public ::testing::Test {
 protected:
  const std::string dirty = "\r\nname = \"L\"\r\n";
  testing_support::TempFolder folder;
  std::ostringstream out;
  Ledger ledger{out};

  std::string left_alone(const fs::path& path) {
    return ledger_lines([&](Ledger& l) {
      l.warning("Left " + platform::to_utf8(path) +
                " alone: it is a link or lies in a linked folder.");
    });
  }
};

TEST_F(LinkedDescriptor, InALinkedFolder) {
  const fs::path outside = folder.write("Outside/Folder/mod.toml", dirty);
  const fs::path clean = folder.write("Outside/Clean/mod.toml", "name = \"C\"");
  fs::create_directories(folder.path() / "Content");
  MAKE_LINK_OR_SKIP(outside.parent_path(), folder.path() / "Content" / "FolderLink", true);
  MAKE_LINK_OR_SKIP(clean.parent_path(), folder.path() / "Content" / "CleanLink", true);
  const fs::path descriptor = folder.path() / "Content" / "FolderLink" / "mod.toml";

  EXPECT_EQ(read_mod_name(descriptor, ledger), "L");
  EXPECT_EQ(read_mod_name(folder.path() / "Content" / "CleanLink" / "mod.toml", ledger), "C");
  EXPECT_EQ(out.str(), left_alone(descriptor));
  EXPECT_EQ(folder.read(outside), dirty);
}

TEST_F(LinkedDescriptor, ThatIsALink) {
  // Wine 8 shows a host link to a file as a plain file, so nothing running inside it can tell.
  if (testing_support::under_wine()) GTEST_SKIP() << "Wine shows a link to a file as the file";
  const fs::path outside = folder.write("Outside/file.toml", dirty);
  fs::create_directories(folder.path() / "Content" / "FileLink");
  const fs::path descriptor = folder.path() / "Content" / "FileLink" / "mod.toml";
  MAKE_LINK_OR_SKIP(outside, descriptor, false);

  EXPECT_EQ(read_mod_name(descriptor, ledger), "L");
  EXPECT_EQ(out.str(), left_alone(descriptor));
  EXPECT_EQ(folder.read(outside), dirty);
  EXPECT_EQ(platform::entry_kind(descriptor), platform::EntryKind::link);
}

TEST(ModDescriptor, ReportsAMissingFileAndBadToml) {
  testing_support::TempFolder folder;
  const fs::path missing = folder.path() / "Gone" / "mod.toml";
  const fs::path bad = folder.write("Bad/mod.toml", "name = \"x\"\nname = \"y\"\n");
  const fs::path unterminated = folder.write("Open/mod.toml", "name = \"x\n");

  std::ostringstream out;
  Ledger ledger(out);
  EXPECT_EQ(read_mod_name(missing, ledger), std::nullopt);
  EXPECT_EQ(read_mod_name(bad, ledger), std::nullopt);
  EXPECT_EQ(read_mod_name(unterminated, ledger), std::nullopt);

  const std::string expected = ledger_lines([&](Ledger& l) {
    l.error("TOML file missing: " + platform::to_utf8(missing));
    l.error("Error decoding TOML in " + platform::to_utf8(bad) +
            ": Error while parsing key-value pair: cannot redefine existing string 'name' (line "
            "2, column 8)");
  });
  const std::string printed = out.str();
  ASSERT_EQ(printed.substr(0, expected.size()), expected);
  // The cleaned text is still written back before it fails to parse.
  EXPECT_EQ(folder.read(bad), native("name = \"x\"\nname = \"y\""));
  const std::string last = printed.substr(expected.size());
  EXPECT_NE(last.find("Error decoding TOML in " + platform::to_utf8(unterminated) + ": "),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("(line 1, column "), std::string::npos) << last;
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << last;
  EXPECT_EQ(folder.read(missing), "");
  EXPECT_FALSE(fs::exists(missing));
}

TEST(ModDescriptor, NonAsciiPathIsShownAsUtf8) {
  testing_support::TempFolder folder;
  const fs::path file = folder.path() /
                        platform::to_path(
                            "M\xC3\xB6"
                            "d") /
                        "mod.toml";
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(platform::write_file(file, "  \n").ok());

  std::ostringstream out;
  Ledger ledger(out);
  EXPECT_EQ(clean_descriptor(file, ledger), std::nullopt);
  EXPECT_NE(out.str().find("M\xC3\xB6"
                           "d"),
            std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace ferrowind
