#include "manager/mods/install_records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "manager/console/kept_file.h"
#include "manager/console/ledger.h"
#include "manager/mods/game_layout.h"
#include "platform/entries.h"
#include "platform/paths.h"
#include "tests/support/ledger_lines.h"
#include "tests/support/temp_folder.h"

namespace ferrowind {
namespace {

using testing_support::TempFolder;

const std::string DIGEST_A(64, 'a');
const std::string DIGEST_B = "3F79BB7B435B05321651DAEFD374CDC681DC06FAA65E374E38337B88CA046DEA";

ModRecord sample(std::string folder, std::int64_t mod) {
  return ModRecord{.folder = std::move(folder),
                   .spacedock_mod = mod,
                   .spacedock_version = mod * 10,
                   .version = "1.2 \"beta\" ä",
                   .archive_sha256 = DIGEST_A,
                   .archive_size = 5242880,
                   .files = {{"mod.toml", DIGEST_A}, {"Data/Parts/odd=name \"x\".cfg", DIGEST_A}}};
}

bool same(const ModRecord& a, const ModRecord& b) {
  if (a.files.size() != b.files.size()) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].path != b.files[i].path || a.files[i].sha256 != b.files[i].sha256) return false;
  }
  return a.folder == b.folder && a.spacedock_mod == b.spacedock_mod &&
         a.spacedock_version == b.spacedock_version && a.version == b.version &&
         a.archive_sha256 == b.archive_sha256 && a.archive_size == b.archive_size;
}

TEST(InstallRecordsTest, WhatIsWrittenReadsBackTheSame) {
  // Names with quotes, backslashes, "=" and letters beyond ASCII survive as TOML strings and keys.
  std::vector<ModRecord> records{sample("Compendium", 4074), sample("Prisma \"Lab\"", 12),
                                 ModRecord{"Empty", 1, 2, "0.1", DIGEST_A, 0, {}}};
  records[0].files[1].path = "Data/Ünïcode name.cfg";
  const auto parsed = parse_records(records_text(records));
  ASSERT_TRUE(parsed.ok()) << parsed.reason() << "\n" << records_text(records);
  ASSERT_EQ(parsed->size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(same((*parsed)[i], records[i])) << i;
  EXPECT_TRUE(parse_records(records_text({})).ok());
}

TEST(InstallRecordsTest, DigestsAreReadInLowerCase) {
  const std::string text =
      "format = 1\n[[mods]]\nfolder = \"A\"\nspacedock = 1\n"
      "spacedock_version = 2\nversion = \"1\"\nsha256 = \"" +
      DIGEST_B + "\"\nsize = 3\n[mods.files]\n\"a.txt\" = \"" + DIGEST_B + "\"\n";
  const auto parsed = parse_records(text);
  ASSERT_TRUE(parsed.ok()) << parsed.reason();
  EXPECT_EQ(parsed->front().archive_sha256,
            "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea");
  EXPECT_EQ(parsed->front().files.front().sha256, parsed->front().archive_sha256);
}

// A record as Ferrowind writes it, with one line replaced, must be refused with this reason.
struct Damage {
  const char* what;
  std::string text;
  std::string reason;
};

std::string entry(const std::string& replaced_key = "", const std::string& line = "") {
  const std::vector<std::pair<std::string, std::string>> keys{
      {"folder", "folder = \"Mod\""},
      {"spacedock", "spacedock = 12"},
      {"spacedock_version", "spacedock_version = 34"},
      {"version", "version = \"1.0\""},
      {"sha256", "sha256 = \"" + DIGEST_A + "\""},
      {"size", "size = 100"},
  };
  std::string text = "[[mods]]\n";
  for (const auto& [key, standard] : keys) {
    if (key != replaced_key) {
      text += standard + "\n";
    } else if (!line.empty()) {
      text += line + "\n";
    }
  }
  if (replaced_key != "files") return text + "[mods.files]\n\"a/b.txt\" = \"" + DIGEST_A + "\"\n";
  return text + line + "\n";
}

TEST(InstallRecordsTest, AnythingNotAsWrittenIsRefusedWithItsPlace) {
  const std::vector<Damage> cases{
      {"not TOML", "format = 1\n[[mods]\n", "(line 2"},
      {"no format", entry(), "'format' is missing"},
      {"newer format", "format = 2\n", "format 2 is not one this version of Ferrowind reads"},
      {"format as text", "format = \"1\"\n", "'format' is not an integer"},
      {"mods a table", "format = 1\n[mods]\nfolder = \"x\"\n", "'mods' is not an array of tables"},
      {"entry not a table", "format = 1\nmods = [1]\n", "mods entry 1: it is not a table"},
      {"no folder", "format = 1\n" + entry("folder"), "mods entry 1: 'folder' is missing"},
      {"folder a path", "format = 1\n" + entry("folder", "folder = \"../Precious\""),
       "mods entry 1: 'folder' is not a plain folder name"},
      {"folder with a backslash", "format = 1\n" + entry("folder", "folder = \"a\\\\b\""),
       "'folder' is not a plain folder name"},
      {"folder dot-dot", "format = 1\n" + entry("folder", "folder = \"..\""),
       "'folder' is not a plain folder name"},
      {"id zero", "format = 1\n" + entry("spacedock", "spacedock = 0"),
       "'spacedock' is not positive"},
      {"id as text", "format = 1\n" + entry("spacedock", "spacedock = \"12\""),
       "'spacedock' is not an integer"},
      {"version id negative", "format = 1\n" + entry("spacedock_version", "spacedock_version = -3"),
       "'spacedock_version' is not positive"},
      {"version a number", "format = 1\n" + entry("version", "version = 1.0"),
       "'version' is not a string"},
      {"short digest", "format = 1\n" + entry("sha256", "sha256 = \"abc\""),
       "'sha256' is not 64 hexadecimal digits"},
      {"negative size", "format = 1\n" + entry("size", "size = -1"), "'size' is negative"},
      {"files missing", "format = 1\n" + entry("files", ""), "'files' is missing"},
      {"file outside",
       "format = 1\n" + entry("files", "[mods.files]\n\"../x.dll\" = \"" + DIGEST_A + "\""),
       "the file ../x.dll is not a path inside the mod folder"},
      {"file from the root",
       "format = 1\n" + entry("files", "[mods.files]\n\"/etc/x\" = \"" + DIGEST_A + "\""),
       "is not a path inside the mod folder"},
      {"file with an empty part",
       "format = 1\n" + entry("files", "[mods.files]\n\"a//x\" = \"" + DIGEST_A + "\""),
       "is not a path inside the mod folder"},
      {"file digest a number", "format = 1\n" + entry("files", "[mods.files]\n\"x\" = 5"),
       "the SHA-256 of x is not 64 hexadecimal digits"},
      {"folder twice", "format = 1\n" + entry() + entry("folder", "folder = \"MOD\""),
       "mods entry 2: the folder MOD is recorded twice"},
  };
  for (const Damage& damage : cases) {
    const auto parsed = parse_records(damage.text);
    ASSERT_FALSE(parsed.ok()) << damage.what;
    EXPECT_NE(parsed.reason().find(damage.reason), std::string::npos)
        << damage.what << ": " << parsed.reason();
  }
  // Keys this version does not know, as a later one may write, are passed over.
  EXPECT_TRUE(parse_records("format = 1\nnote = \"x\"\n" +
                            entry("size", "size = 100\nlink = \"https://example.test/a.zip\""))
                  .ok());
}

TEST(InstallRecordsTest, AMissingFileIsNothingKnownWithoutAWord) {
  TempFolder temp;
  std::ostringstream out;
  Ledger ledger(out);
  const Records records = load_records(ledger, temp.path() / "records.toml");
  EXPECT_TRUE(records.mods.empty());
  EXPECT_FALSE(records.unreadable);
  EXPECT_EQ(out.str(), "");
}

TEST(InstallRecordsTest, ADamagedFileIsKeptBeforeItIsSavedOver) {
  TempFolder temp;
  const auto file = temp.write("records.toml", "format = 1\n[[mods]]\nfolder = 5\n");
  std::ostringstream out;
  Ledger ledger(out);
  Records records = load_records(ledger, file);
  EXPECT_TRUE(records.mods.empty());
  EXPECT_TRUE(records.unreadable);
  const std::string shown = platform::to_utf8(file);
  EXPECT_EQ(out.str(),
            testing_support::warning_line(
                shown + " cannot be read (mods entry 1: 'folder' is not a string): nothing is "
                        "known of the mods installed from SpaceDock."));

  records.mods.push_back(sample("Compendium", 4074));
  out.str("");
  ASSERT_TRUE(save_records(ledger, file, records));
  EXPECT_EQ(temp.read(kept_file_path(file)), "format = 1\n[[mods]]\nfolder = 5\n");
  EXPECT_NE(out.str().find(".bak"), std::string::npos) << out.str();
  const Records again = load_records(ledger, file);
  ASSERT_EQ(again.mods.size(), 1u);
  EXPECT_TRUE(same(again.mods.front(), sample("Compendium", 4074)));
}

TEST(InstallRecordsTest, RemovalForgetsOnlyTheRemovedFolder) {
  TempFolder temp;
  const auto file = temp.path() / "records.toml";
  std::ostringstream out;
  Ledger ledger(out);
  ASSERT_TRUE(save_records(ledger, file, Records{{sample("Alpha", 1), sample("Beta", 2)}}));
  GamePaths paths;
  paths.game_folder = temp.path();
  paths.records_file = file;

  forget_record(ledger, paths, "alpha");  // in any letter case, as Windows names folders
  const Records left = load_records(ledger, file);
  ASSERT_EQ(left.mods.size(), 1u);
  EXPECT_EQ(left.mods.front().folder, "Beta");
  EXPECT_EQ(find_record(left, "BETA"), &left.mods.front());
  EXPECT_EQ(find_record(left, "Alpha"), nullptr);

  // Forgetting a folder without a record, or over a damaged file, writes nothing.
  const auto damaged = temp.write("damaged.toml", "not toml [");
  paths.records_file = damaged;
  forget_record(ledger, paths, "Beta");
  EXPECT_EQ(temp.read(damaged), "not toml [");
  EXPECT_EQ(platform::entry_kind(kept_file_path(damaged)), platform::EntryKind::missing);
  EXPECT_EQ(out.str().find("ERROR"), std::string::npos) << out.str();
}

TEST(InstallRecordsTest, LinkRecordsReadBackAndAreReadAsStrictly) {
  const std::vector<LinkRecord> links{
      {"Prisma", "https://example.test/prisma.zip?x=\"1\"", DIGEST_A, 42},
      {"Other", "http://example.test/other.zip", DIGEST_A, 0},
  };
  const std::string text = records_text({sample("Compendium", 4074)}, links);
  const auto parsed = parse_link_records(text);
  ASSERT_TRUE(parsed.ok()) << parsed.reason() << "\n" << text;
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].link, links[0].link);
  EXPECT_EQ((*parsed)[1].folder, "Other");
  EXPECT_EQ((*parsed)[0].archive_size, 42u);
  // The SpaceDock records of the same document read as before.
  ASSERT_TRUE(parse_records(text).ok());
  EXPECT_EQ(parse_records(text)->size(), 1u);

  const std::string head =
      "format = 1\n[[links]]\nfolder = \"A\"\nsha256 = \"" + DIGEST_A + "\"\nsize = 1\n";
  const std::vector<std::pair<std::string, std::string>> damaged{
      {head + "link = \"ftp://example.test/a.zip\"\n", "links entry 1: 'link': ftp links"},
      {head, "links entry 1: 'link' is missing"},
      {"format = 1\nlinks = 3\n", "'links' is not an array of tables"},
      {head +
           "link = \"https://e.test/a\"\n[[links]]\nfolder = \"a\"\nlink = \"https://e.test/b\"\n"
           "sha256 = \"" +
           DIGEST_A + "\"\nsize = 1\n",
       "links entry 2: the folder a is recorded twice"},
  };
  for (const auto& [document, reason] : damaged) {
    const auto read = parse_link_records(document);
    ASSERT_FALSE(read.ok()) << document;
    EXPECT_NE(read.reason().find(reason), std::string::npos) << read.reason();
  }

  // A damaged links table makes the whole file unreadable, as a damaged mods table does.
  TempFolder temp;
  std::ostringstream out;
  Ledger ledger(out);
  const auto file = temp.write("records.toml", head);
  EXPECT_TRUE(load_records(ledger, file).unreadable);
}

TEST(InstallRecordsTest, DroppingAFolderForgetsBothKindsOfRecord) {
  Records records;
  records.mods = {sample("Alpha", 1), sample("Beta", 2)};
  records.links = {{"alpha", "https://e.test/a.zip", DIGEST_A, 1},
                   {"Gamma", "https://e.test/g.zip", DIGEST_A, 1}};
  drop_records_of(records, {"ALPHA"});
  ASSERT_EQ(records.mods.size(), 1u);
  EXPECT_EQ(records.mods[0].folder, "Beta");
  ASSERT_EQ(records.links.size(), 1u);
  EXPECT_EQ(find_link_record(records, "gamma"), &records.links[0]);
  EXPECT_EQ(find_link_record(records, "Alpha"), nullptr);
}

}  // namespace
}  // namespace ferrowind
