#include "manager/mods/mod_list.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace ferrowind {
namespace {

const std::string DIGEST(64, 'c');

ModList sample_list() {
  ModList list{.created = "2026-12-18T01:20:00Z", .mods = {}};
  ModListEntry compendium;
  compendium.folder = "Compendium";
  compendium.name = "Compendium \"Deluxe\" ä";
  compendium.version = "0.9.10";
  compendium.spacedock = 4074;
  compendium.spacedock_version = 8001;
  compendium.sha256 = DIGEST;
  compendium.size = 399;
  ModListEntry prisma;
  prisma.folder = "Prisma";
  prisma.name = "Purrline Prisma";
  prisma.enabled = false;
  prisma.link = "https://example.test/prisma.zip?a=1&b=\\x";
  prisma.size = 0;
  ModListEntry handmade;
  handmade.folder = "Handmade";
  handmade.name = "Handmade";
  list.mods = {compendium, prisma, handmade};
  return list;
}

bool same(const ModListEntry& a, const ModListEntry& b) {
  return a.folder == b.folder && a.name == b.name && a.version == b.version &&
         a.enabled == b.enabled && a.spacedock == b.spacedock &&
         a.spacedock_version == b.spacedock_version && a.link == b.link && a.sha256 == b.sha256 &&
         a.size == b.size;
}

TEST(ModListTest, WhatIsWrittenReadsBackTheSame) {
  const ModList list = sample_list();
  const std::string text = mod_list_text(list);
  const auto read = parse_mod_list_text(text);
  ASSERT_TRUE(read.ok()) << read.reason() << "\n" << text;
  EXPECT_TRUE(read->problems.empty()) << read->problems.front().reason;
  ASSERT_EQ(read->list.mods.size(), list.mods.size());
  for (std::size_t i = 0; i < list.mods.size(); ++i) {
    EXPECT_TRUE(same(read->list.mods[i], list.mods[i])) << i << "\n" << text;
  }
  // Keys without a value are left out rather than written empty.
  EXPECT_EQ(text.find("version = \"\""), std::string::npos);
  EXPECT_NE(text.find("created = 2026-12-18T01:20:00Z\n"), std::string::npos);
}

std::string good_entry(const std::string& folder) {
  return "[[mods]]\nfolder = \"" + folder + "\"\nname = \"" + folder + "\"\n";
}

// Each case is one bad entry between two good ones: it alone is refused, with its number.
TEST(ModListTest, ABadEntryIsReportedAloneAndTheOthersAreRead) {
  struct Case {
    std::string entry;
    std::string reason;
    std::string folder;  // the folder the problem names, when it has a usable one
  };
  const std::vector<Case> cases{
      {"mods = 1", "", ""},  // replaced below: an entry that is not a table
      {"[[mods]]\nname = \"x\"\n", "'folder' is missing", ""},
      {"[[mods]]\nfolder = \"../Precious\"\nname = \"x\"\n", "'folder' is not a plain folder name",
       ""},
      {"[[mods]]\nfolder = \"a\\\\b\"\nname = \"x\"\n", "'folder' is not a plain folder name", ""},
      {"[[mods]]\nfolder = \"CORE\"\nname = \"x\"\n", "the core folder", ""},
      {"[[mods]]\nfolder = 3\nname = \"x\"\n", "'folder' is not a string", ""},
      {"[[mods]]\nfolder = \"M\"\n", "'name' is missing", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nsha265 = \"a\"\n", "unknown key 'sha265'", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nenabled = \"no\"\n",
       "'enabled' is not true or false", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nlink = \"ftp://e.test/m.zip\"\n", "ftp links", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nlink = \"file:///etc/passwd\"\n", "'link'", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nspacedock = 4\n",
       "'spacedock' and 'spacedock_version' go together", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nspacedock = 0\nspacedock_version = 1\n",
       "'spacedock' is not positive", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nspacedock = 4\nspacedock_version = 5\n"
       "link = \"https://e.test/m.zip\"\n",
       "both a SpaceDock mod and a link", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nsha256 = \"abc\"\n",
       "'sha256' is not 64 hexadecimal digits", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nsize = -1\n", "'size' is negative", "M"},
      {"[[mods]]\nfolder = \"M\"\nname = \"x\"\nsize = 1.5\n", "'size' is not an integer", "M"},
      {"[[mods]]\nfolder = \"first\"\nname = \"again\"\n", "the folder is listed before", "first"},
  };
  for (const Case& one : cases) {
    const bool not_a_table = one.entry == "mods = 1";
    const std::string text =
        not_a_table ? "format = 1\nmods = [{folder = \"first\", name = \"a\"}, 1, "
                      "{folder = \"last\", name = \"b\"}]\n"
                    : "format = 1\n" + good_entry("first") + one.entry + good_entry("last");
    const auto read = parse_mod_list_text(text);
    ASSERT_TRUE(read.ok()) << one.entry << read.reason();
    ASSERT_EQ(read->problems.size(), 1u) << one.entry;
    EXPECT_EQ(read->problems[0].entry, 2u) << one.entry;
    EXPECT_EQ(read->problems[0].folder, one.folder) << one.entry;
    EXPECT_NE(read->problems[0].reason.find(not_a_table ? "not a table" : one.reason),
              std::string::npos)
        << one.entry << " gave " << read->problems[0].reason;
    ASSERT_EQ(read->list.mods.size(), 2u) << one.entry;
    EXPECT_EQ(read->list.mods[0].folder, "first");
    EXPECT_EQ(read->list.mods[1].folder, "last");
  }
}

TEST(ModListTest, WhatLeavesNothingToReadFailsTheWholeList) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"format = 1\n[[mods]\n", "line 2"},
      {"[[mods]]\nfolder = \"a\"\nname = \"a\"\n", "'format' is missing"},
      {"format = 2\n", "format 2 is not one this version of Ferrowind reads"},
      {"format = \"1\"\n", "'format' is not an integer"},
      {"format = 1\n[mods]\nfolder = \"a\"\n", "'mods' is not an array of tables"},
      {"format = 1\n#" + std::string(MAX_MOD_LIST_BYTES, 'x') + "\n", "1 MiB"},
  };
  for (const auto& [text, reason] : cases) {
    const auto read = parse_mod_list_text(text);
    ASSERT_FALSE(read.ok()) << text.substr(0, 60);
    EXPECT_NE(read.reason().find(reason), std::string::npos) << read.reason();
  }
}

TEST(ModListTest, AListWithoutModsAndUnknownTopKeys) {
  const auto read =
      parse_mod_list_text("format = 1\ncreated = 2026-01-02T03:04:05Z\nowner = \"me\"\n");
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_TRUE(read->list.mods.empty());
  ASSERT_EQ(read->problems.size(), 1u);
  EXPECT_EQ(read->problems[0].entry, 0u);
  EXPECT_EQ(read->problems[0].reason, "unknown key 'owner'");
}

TEST(ModListTest, DigestsAreReadInLowerCaseAndMissingSwitchIsOn) {
  const auto read =
      parse_mod_list_text("format = 1\n[[mods]]\nfolder = \"A\"\nname = \"A\"\nsha256 = \"" +
                          std::string(64, 'F') + "\"\n");
  ASSERT_TRUE(read.ok()) << read.reason();
  ASSERT_EQ(read->list.mods.size(), 1u);
  EXPECT_EQ(read->list.mods[0].sha256, std::string(64, 'f'));
  EXPECT_TRUE(read->list.mods[0].enabled);
}

TEST(ModListTest, TheTimeIsRfc3339InUtc) {
  const std::string now = rfc3339_now();
  EXPECT_TRUE(
      std::regex_match(now, std::regex(R"(20\d\d-[01]\d-[0-3]\dT[0-2]\d:[0-5]\d:[0-6]\dZ)")))
      << now;
  // It is a TOML date-time as written.
  const auto read = parse_mod_list_text("format = 1\ncreated = " + now + "\n");
  EXPECT_TRUE(read.ok() && read->problems.empty());
}

}  // namespace
}  // namespace ferrowind
