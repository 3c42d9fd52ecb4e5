// Extraction tests on archives built here byte by byte (stored members), so every name, mode
// and checksum can be exactly what a hostile or broken archive would hold.
#include "platform/zip.h"
#include "platform/zip_raw_decoders.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "platform/paths.h"
#include "tests/support/stored_zip.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Member = testing_support::ZipMember;
using testing_support::stored_zip;

// Every file and folder below `root`, as generic relative paths; links are listed, not entered.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    entries.insert(fs::relative(it->path(), root).generic_string());
  }
  return entries;
}

// A sandbox holding the target folder "Content"; whatever lands beside it escaped.
class ZipExtraction : public ::testing::Test {
 protected:
  fs::path target() const { return sandbox.path() / "Content"; }
  testing_support::TempFolder sandbox;
};

struct NameCase {
  std::string member;
  std::string lands_at;  // generic path below the target
};

TEST_F(ZipExtraction, MemberNamesAreKeptInsideTheTarget) {
  std::vector<NameCase> cases = {
      {"../../evil.txt", "evil.txt"},
      {"a/../b.txt", "a/b.txt"},
      {"/abs/file.txt", "abs/file.txt"},
      {"///abs2/file.txt", "abs2/file.txt"},
      {"C:/drive/file.txt", "drive/file.txt"},
      {"c:relative.txt", "relative.txt"},
      {"./dot/./x.txt", "dot/x.txt"},
      {"a//b//c.txt", "a/b/c.txt"},
      {"../", ""},
#ifdef _WIN32
      // The system's own name rules apply (zip_member_names_test has all of them).
      {"..\\..\\back.txt", "back.txt"},
      {"dir\\sub\\f.txt", "dir/sub/f.txt"},
      {"C:\\win\\f.txt", "win/f.txt"},
      {"bad:name?<|>\"*.txt", "bad_name______.txt"},
      {"trail. /dots../x.txt", "trail/dots/x.txt"},
      {"Mod/con.txt", "Mod/_con.txt"},
#else
      {"..\\..\\back.txt", "..\\..\\back.txt"},  // a backslash is an ordinary character here
      {"dir\\sub\\f.txt", "dir\\sub\\f.txt"},
      {"bad:name?.txt", "bad:name?.txt"},
#endif
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.member);
    testing_support::TempFolder box;
    const fs::path content = box.path() / "Content";
    auto extracted = platform::extract_zip_bytes(stored_zip({{c.member, "payload"}}), content);
    ASSERT_TRUE(extracted.ok()) << extracted.reason();
    EXPECT_EQ(extracted->member_count, 1u);
    EXPECT_EQ(extracted->first_member, c.member);
    // Nothing but the target at the top of the sandbox.
    EXPECT_EQ(tree_of(box.path()).count("Content"), 1u);
    for (const std::string& entry : tree_of(box.path())) {
      EXPECT_TRUE(entry == "Content" || entry.rfind("Content/", 0) == 0) << entry;
    }
    if (c.lands_at.empty()) {
      EXPECT_TRUE(tree_of(content).empty());
    } else {
      EXPECT_EQ(box.read(content / fs::path(c.lands_at)), "payload");
    }
  }
}

TEST_F(ZipExtraction, FolderMembersCreateFoldersAndFilesGoInOrder) {
  auto extracted =
      platform::extract_zip_bytes(stored_zip({{"Mod/", "", 040755},
                                              {"Mod/Empty/", "", 040755},
                                              {"Mod/mod.toml", "name = \"Mod\""},
                                              {"Mod/Data/a.bin", std::string(5, '\0')}}),
                                  target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(extracted->member_count, 4u);
  EXPECT_EQ(extracted->first_member, "Mod/");
  EXPECT_EQ(tree_of(target()), (std::set<std::string>{"Mod", "Mod/Empty", "Mod/mod.toml",
                                                      "Mod/Data", "Mod/Data/a.bin"}));
  EXPECT_TRUE(fs::is_directory(target() / "Mod/Empty"));
  EXPECT_EQ(sandbox.read(target() / "Mod/Data/a.bin"), std::string(5, '\0'));
}

TEST_F(ZipExtraction, SymbolicLinkMemberBecomesAPlainFileHoldingItsText) {
  sandbox.write("outside.txt", "untouched");
  auto extracted = platform::extract_zip_bytes(
      stored_zip({{"Mod/link", "../../outside.txt", 0120777}, {"Mod/link/x.txt", "x"}}), target());
  // The second member needs Mod/link as a folder, but it is a file: refused, nothing followed.
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/link/x.txt"), std::string::npos) << extracted.reason();
  const fs::path written = target() / "Mod/link";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
  EXPECT_EQ(sandbox.read(written), "../../outside.txt");
  EXPECT_EQ(sandbox.read("outside.txt"), "untouched");
}

TEST_F(ZipExtraction, OverwritesFilesOfTheSamePathAndKeepsTheOthers) {
  sandbox.write("Content/Mod/a.txt", "old content that is longer than the new");
  sandbox.write("Content/Mod/keep.txt", "kept");
  auto extracted =
      platform::extract_zip_bytes(stored_zip({{"Mod/a.txt", "new"}, {"Mod/b.txt", "b"}}), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(sandbox.read("Content/Mod/a.txt"), "new");
  EXPECT_EQ(sandbox.read("Content/Mod/b.txt"), "b");
  EXPECT_EQ(sandbox.read("Content/Mod/keep.txt"), "kept");
}

#ifndef _WIN32
TEST_F(ZipExtraction, ExecutableMembersStayExecutable) {
  auto extracted = platform::extract_zip_bytes(
      stored_zip({{"App/run", "#!/bin/sh\n", 0100755}, {"App/data.txt", "data", 0100644}}),
      target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  const auto mode = [&](const char* name) {
    return fs::status(target() / "App" / name).permissions();
  };
  EXPECT_NE(mode("run") & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(mode("data.txt") & fs::perms::owner_exec, fs::perms::none);
}
#endif

TEST_F(ZipExtraction, DuplicateMembersLeaveTheLastOne) {
  auto extracted = platform::extract_zip_bytes(
      stored_zip({{"Mod/a.txt", "first"}, {"Mod/a.txt", "second"}}), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(extracted->member_count, 2u);
  EXPECT_EQ(sandbox.read("Content/Mod/a.txt"), "second");
}

TEST_F(ZipExtraction, NeverWritesThroughALinkedFolderInTheTarget) {
  fs::create_directories(sandbox.path() / "outside");
  fs::create_directories(target());
  std::error_code error;
  fs::create_directory_symlink(sandbox.path() / "outside", target() / "Mod", error);
  if (error) GTEST_SKIP() << "cannot create links here: " << error.message();

  auto extracted = platform::extract_zip_bytes(
      stored_zip({{"Mod/x.txt", "x"}, {"Mod/sub/", "", 040755}}), target());
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/x.txt"), std::string::npos) << extracted.reason();
  EXPECT_NE(extracted.reason().find("symbolic link"), std::string::npos) << extracted.reason();
  EXPECT_TRUE(fs::is_empty(sandbox.path() / "outside"));
  EXPECT_TRUE(fs::is_symlink(target() / "Mod"));  // the player's link itself stays

  // A folder member through the link is refused the same way.
  extracted = platform::extract_zip_bytes(stored_zip({{"Mod/sub/", "", 040755}}), target());
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/sub/"), std::string::npos) << extracted.reason();
  EXPECT_TRUE(fs::is_empty(sandbox.path() / "outside"));
}

TEST_F(ZipExtraction, ReplacesALinkedFileInsteadOfWritingThroughIt) {
  sandbox.write("outside.txt", "untouched");
  fs::create_directories(target() / "Mod");
  std::error_code error;
  fs::create_symlink(sandbox.path() / "outside.txt", target() / "Mod/a.txt", error);
  if (error) GTEST_SKIP() << "cannot create links here: " << error.message();

  auto extracted = platform::extract_zip_bytes(stored_zip({{"Mod/a.txt", "new"}}), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(sandbox.read("outside.txt"), "untouched");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target() / "Mod/a.txt")));
  EXPECT_EQ(sandbox.read("Content/Mod/a.txt"), "new");
}

TEST_F(ZipExtraction, ReplacesAHardLinkedFileInsteadOfWritingThroughIt) {
  sandbox.write("outside.txt", "untouched");
  fs::create_directories(target() / "Mod");
  std::error_code error;
  fs::create_hard_link(sandbox.path() / "outside.txt", target() / "Mod/a.txt", error);
  if (error) GTEST_SKIP() << "cannot create hard links here: " << error.message();

  auto extracted = platform::extract_zip_bytes(stored_zip({{"Mod/a.txt", "new"}}), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(sandbox.read("outside.txt"), "untouched");
  EXPECT_EQ(sandbox.read("Content/Mod/a.txt"), "new");
}

TEST_F(ZipExtraction, AFileWhereAFolderIsNeededFailsNamingTheMember) {
  auto extracted =
      platform::extract_zip_bytes(stored_zip({{"Mod", "a file"}, {"Mod/a.txt", "a"}}), target());
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/a.txt"), std::string::npos) << extracted.reason();
  EXPECT_EQ(sandbox.read("Content/Mod"), "a file");  // the member before stays extracted

  extracted = platform::extract_zip_bytes(stored_zip({{"Mod/sub/", "", 040755}}), target());
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/sub/"), std::string::npos) << extracted.reason();
}

TEST_F(ZipExtraction, AFolderWhereAFileIsNeededFailsNamingTheMember) {
  fs::create_directories(target() / "Mod/a.txt/inner");
  auto extracted = platform::extract_zip_bytes(stored_zip({{"Mod/a.txt", "a"}}), target());
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/a.txt"), std::string::npos) << extracted.reason();
  EXPECT_TRUE(fs::is_directory(target() / "Mod/a.txt/inner"));
}

TEST_F(ZipExtraction, UnreadableArchivesFailWithLibraryReasons) {
  auto not_zip =
      platform::extract_zip_bytes("this is not an archive at all, just some text", target());
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.reason(), "Not a zip archive");

  const std::string whole = stored_zip({{"Mod/a.txt", std::string(1000, 'a')}});
  auto truncated = platform::extract_zip_bytes(whole.substr(0, whole.size() / 2), target());
  ASSERT_FALSE(truncated.ok());
  EXPECT_FALSE(truncated.reason().empty());

  auto missing = platform::extract_zip_file(sandbox.path() / "missing.zip", target());
  ASSERT_FALSE(missing.ok());
#ifdef _WIN32
  // The system's own wording (Wine's differs from Windows').
  std::string not_found = std::system_category().message(2 /* ERROR_FILE_NOT_FOUND */);
  while (!not_found.empty() && (not_found.back() == '.' || std::isspace(not_found.back()))) {
    not_found.pop_back();
  }
#else
  const std::string not_found = "No such file";
#endif
  EXPECT_NE(missing.reason().find(not_found), std::string::npos) << missing.reason();

  auto empty_file = platform::extract_zip_file(sandbox.write("empty.zip", ""), target());
  ASSERT_FALSE(empty_file.ok());
  EXPECT_EQ(empty_file.reason(), "Not a zip archive");

  const fs::path cut = sandbox.write("cut.zip", whole.substr(0, whole.size() - 10));
  auto cut_file = platform::extract_zip_file(cut, target());
  ASSERT_FALSE(cut_file.ok());
  EXPECT_FALSE(cut_file.reason().empty());

  fs::create_directories(sandbox.path() / "Folder.zip");
  auto folder = platform::extract_zip_file(sandbox.path() / "Folder.zip", target());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.reason(), "Is a directory");
}

TEST_F(ZipExtraction, ABadChecksumFailsNamingTheMemberAndLeavesNoPartialFile) {
  Member bad{"Mod/b.txt", std::string(100000, 'b')};
  bad.wrong_checksum = true;
  const fs::path archive = sandbox.write("bad.zip", stored_zip({{"Mod/a.txt", "a"}, bad}));
  auto extracted = platform::extract_zip_file(archive, target());
  ASSERT_FALSE(extracted.ok());
  EXPECT_NE(extracted.reason().find("Mod/b.txt"), std::string::npos) << extracted.reason();
  EXPECT_NE(extracted.reason().find("CRC"), std::string::npos) << extracted.reason();
  EXPECT_EQ(sandbox.read("Content/Mod/a.txt"), "a");
  EXPECT_FALSE(fs::exists(target() / "Mod/b.txt"));
}

TEST_F(ZipExtraction, EmptyArchiveExtractsNothing) {
  auto extracted = platform::extract_zip_bytes(stored_zip({}), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(extracted->member_count, 0u);
  EXPECT_EQ(extracted->first_member, "");
  EXPECT_TRUE(fs::is_directory(target()));
  EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(ZipExtraction, ExtractsFromAFileStreamingMembersLargerThanOneChunk) {
  std::string big;
  for (int i = 0; big.size() < 700 * 1024; ++i) big += std::to_string(i) + ',';
  const fs::path archive =
      sandbox.write("Mod ü.zip", stored_zip({{"Mod/big.bin", big}, {"Mod/ü.txt", "umlaut"}}));
  auto extracted = platform::extract_zip_file(archive, target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(extracted->member_count, 2u);
  EXPECT_EQ(sandbox.read("Content/Mod/big.bin"), big);
  EXPECT_EQ(sandbox.read(target() / fs::path(u8"Mod/ü.txt")), "umlaut");
}

// Archives of many members are written by several threads (on machines with more than one
// processor); the outcome must be that of writing the members one after another.
std::vector<Member> many_members(std::size_t count) {
  std::vector<Member> members;
  for (std::size_t i = 0; i < count; ++i) {
    std::string data;
    while (data.size() < (i % 3 == 0 ? 300000 : 40)) data += "member " + std::to_string(i) + '\n';
    members.push_back({"Many/Part" + std::to_string(i % 7) + "/f" + std::to_string(i), data});
  }
  return members;
}

// Whether the file system of `folder` takes the names `a` and `b` for one file.
bool one_file(const fs::path& folder, const std::string& a, const std::string& b) {
  const fs::path probe = folder / "probe";
  fs::create_directories(probe);
  std::ofstream(probe / platform::to_path(a)).put('x');
  const bool same = fs::exists(probe / platform::to_path(b));
  fs::remove_all(probe);
  return same;
}

// Two members that are one file on this system (on Windows: differing only in letter case; on
// NTFS σ and ς are one letter too) are never written at once: the second replaces the first
// once that is finished, instead of failing on a file still open.
TEST_F(ZipExtraction, MembersOfOneFileAreWrittenOneAfterTheOther) {
  const std::string sigma = "\xcf\x83.bin";        // σ
  const std::string final_sigma = "\xcf\x82.bin";  // ς
  const std::string big(3000000, 's');
  std::vector<Member> members = many_members(300);
  members[0] = {"Many/Part0/" + sigma, big};
  members.insert(members.begin() + 1, Member{"Many/Part0/" + final_sigma, "final sigma"});
  members.push_back({"Many/CASE.bin", big});
  members.push_back({"Many/case.bin", "lower case"});
  const bool sigmas_one = one_file(sandbox.path(), sigma, final_sigma);
  const bool cases_one = one_file(sandbox.path(), "CASE.bin", "case.bin");
#ifdef _WIN32
  EXPECT_TRUE(cases_one);
#else
  EXPECT_FALSE(cases_one);
  EXPECT_FALSE(sigmas_one);
#endif

  auto extracted = platform::extract_zip_bytes(stored_zip(members), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  const fs::path part0 = target() / "Many/Part0";
  EXPECT_EQ(sandbox.read(part0 / platform::to_path(final_sigma)), "final sigma");
  EXPECT_TRUE(sandbox.read(part0 / platform::to_path(sigma)) == (sigmas_one ? "final sigma" : big));
  EXPECT_EQ(sandbox.read("Content/Many/case.bin"), "lower case");
  EXPECT_TRUE(sandbox.read("Content/Many/CASE.bin") == (cases_one ? "lower case" : big));
  // Files, Part folders, Many.
  EXPECT_EQ(tree_of(target()).size(), 300u + (sigmas_one ? 0u : 1u) + (cases_one ? 1u : 2u) + 8u);
}

TEST_F(ZipExtraction, ManyMembersLandAsIfWrittenOneAfterAnother) {
  std::vector<Member> members = many_members(300);
  // The big first member is still being written when its replacement comes.
  members.insert(members.begin() + 1, Member{"Many/Part0/f0", "replaced by the next member"});
  members.push_back({"Many/Part1/f1", "replaced last"});
  members.push_back({"Many/run", "#!/bin/sh\n", 0100755});
  sandbox.write("Content/Many/Part2/f2", "from an earlier install, longer than the new one");
  sandbox.write("Content/Many/kept.txt", "kept");

  auto extracted = platform::extract_zip_bytes(stored_zip(members), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(extracted->member_count, 303u);
  EXPECT_EQ(sandbox.read("Content/Many/Part0/f0"), "replaced by the next member");
  EXPECT_EQ(sandbox.read("Content/Many/Part1/f1"), "replaced last");
  for (std::size_t i = 3; i < 301; ++i) {
    ASSERT_TRUE(sandbox.read(target() / members[i].name) == members[i].data) << members[i].name;
  }
  EXPECT_EQ(sandbox.read("Content/Many/kept.txt"), "kept");
#ifndef _WIN32
  EXPECT_NE(fs::status(target() / "Many/run").permissions() & fs::perms::owner_exec,
            fs::perms::none);
#endif
  EXPECT_EQ(tree_of(target()).size(), 300u + 7u + 3u);  // files, Part folders, Many, kept, run
}

TEST_F(ZipExtraction, AmongManyMembersTheFirstFailureInArchiveOrderIsReported) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::size_t, std::size_t>>
        bad;                // members with a wrong checksum: index, size
    std::size_t clash = 0;  // a member needing a file as its folder (0: none)
    std::string reason_names;
    std::size_t intact_before;  // members before it must be complete
  };
  constexpr std::size_t BIG = 300000;
  constexpr std::size_t BIGGER = 3000000;
  const std::vector<Case> cases = {
      // The later failure is found last: still reported is the first.
      {"a big then a bigger bad member", {{119, BIG}, {120, BIGGER}}, 0, "Many/Part0/f119", 119},
      // The later failure is found first.
      {"a bigger then a small bad member", {{120, BIGGER}, {121, 40}}, 0, "Many/Part1/f120", 120},
      {"bad members far apart", {{120, BIG}, {250, BIG}}, 0, "Many/Part1/f120", 120},
      {"a clash after a bad checksum", {{100, BIG}}, 280, "Many/Part2/f100", 100},
      {"a clash alone", {}, 280, "Many/f5/x", 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(target());
    std::vector<Member> members = many_members(300);
    for (const auto& [index, size] : c.bad) {
      members[index].data = std::string(size, 'b');
      members[index].wrong_checksum = true;
    }
    if (c.clash != 0) {
      members[5].name = "Many/f5";
      members[c.clash].name = "Many/f5/x";
    }
    auto extracted = platform::extract_zip_bytes(stored_zip(members), target());
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.reason().rfind(c.reason_names + ": ", 0), 0u) << extracted.reason();
    for (std::size_t i = 0; i < c.intact_before; ++i) {
      ASSERT_TRUE(sandbox.read(target() / members[i].name) == members[i].data) << members[i].name;
    }
    for (const auto& [index, size] : c.bad) {
      EXPECT_FALSE(fs::exists(target() / members[index].name)) << members[index].name;
    }
  }
}

#ifndef _WIN32
// A write that the system refuses midway (here: the file size limit, as a stand-in for a full
// disk) fails with the member and the system's reason, and leaves no partial file.
TEST_F(ZipExtraction, AFailedWriteFailsNamingTheMemberAndTheSystemReason) {
  const std::string archive =
      stored_zip({{"Mod/small.txt", "small"}, {"Mod/huge.bin", std::string(1 << 20, 'h')}});
  fs::create_directories(target());

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto extracted = platform::extract_zip_bytes(archive, target());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(extracted.ok());
  EXPECT_EQ(extracted.reason(), "Mod/huge.bin: File too large");
  EXPECT_EQ(sandbox.read("Content/Mod/small.txt"), "small");
  EXPECT_FALSE(fs::exists(target() / "Mod/huge.bin"));

  // The same among many members written by several threads: the first refused one is named,
  // and neither refused file stays.
  std::vector<Member> members = many_members(300);
  members[40] = {"Many/huge40.bin", std::string(1 << 20, 'h')};
  members[200] = {"Many/huge200.bin", std::string(1 << 20, 'h')};
  limited.rlim_cur = 512 * 1024;  // above every other member
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  signal(SIGXFSZ, SIG_IGN);
  extracted = platform::extract_zip_bytes(stored_zip(members), target());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(extracted.ok());
  EXPECT_EQ(extracted.reason(), "Many/huge40.bin: File too large");
  EXPECT_FALSE(fs::exists(target() / "Many/huge40.bin"));
  EXPECT_FALSE(fs::exists(target() / "Many/huge200.bin"));
  EXPECT_TRUE(sandbox.read(target() / members[39].name) == members[39].data);
}
#endif

}  // namespace

namespace {

// Limits whose free space is the given figure, and which record the folder they were asked for.
struct FreeSpaceProbe {
  std::uint64_t free = 0;
  std::vector<fs::path> asked;
  platform::UnpackLimits limits() {
    platform::UnpackLimits limits;
    limits.free_space = [this](const fs::path& folder) -> platform::Result<std::uint64_t> {
      asked.push_back(folder);
      return free;
    };
    return limits;
  }
};

TEST_F(ZipExtraction, DeclaredTotalMustFitTheFreeSpace) {
  // 600 + 400 bytes declared.
  const std::string archive = stored_zip({{"Mod/", "", 040755},
                                          {"Mod/a.bin", std::string(600, 'a')},
                                          {"Mod/b.bin", std::string(400, 'b')}});
  struct Case {
    std::uint64_t free;
    bool fits;
  };
  for (const Case c : {Case{999, false}, Case{1000, true}, Case{0, false}}) {
    SCOPED_TRACE(c.free);
    testing_support::TempFolder box;
    const fs::path content = box.path() / "Content";
    FreeSpaceProbe probe{c.free, {}};
    auto extracted = platform::extract_zip_bytes(archive, content, probe.limits());
    EXPECT_EQ(probe.asked, std::vector<fs::path>{content});
    if (c.fits) {
      ASSERT_TRUE(extracted.ok()) << extracted.reason();
      EXPECT_EQ(box.read(content / "Mod/b.bin"), std::string(400, 'b'));
      continue;
    }
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.reason(), "not enough free space: the archive needs 1000 bytes, " +
                                      std::to_string(c.free) + " bytes is free");
    EXPECT_TRUE(fs::is_empty(content));  // refused before the first byte
  }
}

TEST_F(ZipExtraction, FreeSpaceIsNotAskedForAnArchiveWithoutContent) {
  FreeSpaceProbe probe{0, {}};
  auto extracted =
      platform::extract_zip_bytes(stored_zip({{"Mod/", "", 040755}}), target(), probe.limits());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_TRUE(probe.asked.empty());
  EXPECT_TRUE(fs::is_directory(target() / "Mod"));
}

TEST_F(ZipExtraction, FreeSpaceThatCannotBeToldRefusesTheArchive) {
  platform::UnpackLimits limits;
  limits.free_space = [](const fs::path&) -> platform::Result<std::uint64_t> {
    return platform::Failure{"Input/output error"};
  };
  auto extracted = platform::extract_zip_bytes(stored_zip({{"a.txt", "a"}}), target(), limits);
  ASSERT_FALSE(extracted.ok());
  EXPECT_EQ(extracted.reason(), "cannot tell the free space of " + platform::to_utf8(target()) +
                                    ": Input/output error");
  EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(ZipExtraction, DeclaredTotalOverTheCapIsRefusedBeforeWriting) {
  const std::string archive =
      stored_zip({{"a.bin", std::string(2048, 'a')}, {"b.bin", std::string(2048, 'b')}});
  platform::UnpackLimits limits;
  limits.max_unpacked_bytes = 4095;
  auto refused = platform::extract_zip_bytes(archive, target(), limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.reason(),
            "the archive declares 4.0 KiB of content, more than the 4.0 KiB allowed");
  EXPECT_TRUE(fs::is_empty(target()));
  limits.max_unpacked_bytes = 4096;
  auto fits = platform::extract_zip_bytes(archive, target(), limits);
  ASSERT_TRUE(fits.ok()) << fits.reason();
}

// A ratio of 0 allows no member worth judging, instead of being divided by; smaller members are
// not judged by their ratio at all.
TEST_F(ZipExtraction, ARatioOfZeroRefusesEveryMemberWorthJudging) {
  platform::UnpackLimits limits;
  limits.max_packing_ratio = 0;
  auto refused = platform::extract_zip_bytes(
      stored_zip({{"Mod/big.bin", std::string(platform::RATIO_FLOOR_BYTES, 'b')}}), target(),
      limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.reason(),
            "Mod/big.bin: declares 1.0 MiB of content packed into 1.0 MiB, more than 0 times its "
            "packed size");
  EXPECT_FALSE(fs::exists(target() / "Mod"));
  auto small =
      platform::extract_zip_bytes(stored_zip({{"Mod/small.txt", "small"}}), target(), limits);
  ASSERT_TRUE(small.ok()) << small.reason();
}

// An archive of one LZMA member (method 14) whose header asks for a 4 GiB dictionary, and which
// declares that it unpacks to `declared` bytes (packed into 64 KiB, well within the ratio).
std::string lzma_archive(std::uint32_t declared) {
  std::string raw{9, 20, 5, 0, 0x5d};
  raw += std::string(4, '\xff');
  raw += std::string(64 * 1024, '\0');
  std::string archive = stored_zip({{"Mod/big.bin", raw}});
  const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) archive[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(8, platform::LZMA_METHOD, 2);  // the local header's method and unpacked size
  put(22, declared, 4);
  const std::size_t central = archive.find("PK\x01\x02");
  put(central + 10, platform::LZMA_METHOD, 2);
  put(central + 24, declared, 4);
  return archive;
}

TEST_F(ZipExtraction, AnLzmaMemberNeedingMoreThan64MiBOfDictionaryIsRefusedByName) {
  auto refused = platform::extract_zip_bytes(lzma_archive((64u << 20) + 1), target());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.reason(),
            "Mod/big.bin: LZMA dictionary of 65 MiB, more than the 64 MiB allowed");
  EXPECT_FALSE(fs::exists(target() / "Mod/big.bin"));
}

TEST_F(ZipExtraction, TheFreeSpaceOfTheRealVolumeIsAskedByDefault) {
  // Whatever the disk holds, a few bytes fit; a figure of zero would refuse them.
  auto extracted = platform::extract_zip_bytes(stored_zip({{"a.txt", "abc"}}), target());
  ASSERT_TRUE(extracted.ok()) << extracted.reason();
  EXPECT_EQ(sandbox.read(target() / "a.txt"), "abc");
}

}  // namespace
