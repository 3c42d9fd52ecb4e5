#include "platform/entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/tree_walk.h"
#include "tests/support/links.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using platform::entry_kind;
using platform::EntryKind;
using platform::remove_tree;
using testing_support::TempFolder;
using testing_support::under_wine;

// Every file below `root` with its bytes, by relative path.
std::map<std::string, std::string> files_below(const TempFolder& temp, const fs::path& root) {
  std::map<std::string, std::string> files;
  platform::TreeWalk walk(root);
  while (auto listing = walk.next()) {
    for (const auto& name : listing->files) {
      const fs::path file = listing->folder / name;
      files[file.lexically_relative(root).generic_string()] = temp.read(file);
    }
  }
  return files;
}

// What the links point to, a folder with a few files and a file: neither may ever change.
struct Outside {
  TempFolder temp;
  fs::path folder = temp.path() / "outside";
  fs::path file = temp.path() / "outside_file.txt";

  Outside() {
    temp.write("outside/keep.txt", "keep");
    temp.write("outside/sub/deep.txt", "deep");
    temp.write("outside_file.txt", "the file a link points to");
  }

  void expect_untouched() const {
    const std::map<std::string, std::string> expected = {{"keep.txt", "keep"},
                                                         {"sub/deep.txt", "deep"}};
    EXPECT_EQ(files_below(temp, folder), expected);
    EXPECT_EQ(entry_kind(file), EntryKind::file);
    EXPECT_EQ(temp.read(file), "the file a link points to");
  }
};

TEST(EntryKind, TellsFilesFoldersAndNothing) {
  TempFolder temp;
  temp.write("folder/file.txt", "x");
  EXPECT_EQ(entry_kind(temp.path() / "folder"), EntryKind::folder);
  EXPECT_EQ(entry_kind(temp.path() / "folder" / ""), EntryKind::folder);
  EXPECT_EQ(entry_kind(temp.path() / "folder/file.txt"), EntryKind::file);
  EXPECT_EQ(entry_kind(temp.path() / "nothing"), EntryKind::missing);
  EXPECT_EQ(entry_kind(temp.path() / "nothing/below"), EntryKind::missing);
}

// "Cannot look" is never "missing": a name longer than any system allows cannot be looked at,
// while a name below a missing folder or below a file is plainly not there.
TEST(EntryKind, AnEntryThatCannotBeLookedAtIsNeverTakenForMissing) {
  TempFolder temp;
  temp.write("file.txt", "x");
  const fs::path too_long = temp.path() / std::string(300, 'x');
  EXPECT_EQ(entry_kind(too_long), EntryKind::unknown);
  const auto examined = platform::examine_entry(too_long);
  ASSERT_FALSE(examined);
  EXPECT_FALSE(examined.reason().empty());

  for (const fs::path& missing :
       {temp.path() / "nothing", temp.path() / "nothing/below", temp.path() / "file.txt/below"}) {
    const auto kind = platform::examine_entry(missing);
    ASSERT_TRUE(kind) << missing << ": " << kind.reason();
    EXPECT_EQ(*kind, EntryKind::missing) << missing;
  }
  const auto folder = platform::examine_entry(temp.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, EntryKind::folder);
}

// Wine shows a host link to a file as that file, and deleting it deletes the file it points
// to; a dangling host link it does not show at all. Tests of those links skip under Wine.
#define SKIP_UNDER_WINE()                                                                        \
  do {                                                                                           \
    if (under_wine()) {                                                                          \
      GTEST_SKIP() << "Wine shows a host link to a file as the file, a dangling one not at all"; \
    }                                                                                            \
  } while (false)

TEST(EntryKind, ALinkToAFolderIsALink) {
  Outside outside;
  const fs::path link = outside.temp.path() / "linked";
  MAKE_LINK_OR_SKIP(outside.folder, link, true);
  EXPECT_EQ(entry_kind(link), EntryKind::link);
  // A trailing separator would name what the link points to; the link itself is meant.
  EXPECT_EQ(entry_kind(link / ""), EntryKind::link);
  EXPECT_EQ(entry_kind(link / "."), EntryKind::link);
}

TEST(EntryKind, ALinkToAFileOrToNothingIsALink) {
  SKIP_UNDER_WINE();
  Outside outside;
  MAKE_LINK_OR_SKIP(outside.file, outside.temp.path() / "to_file", false);
  MAKE_LINK_OR_SKIP(outside.temp.path() / "nowhere", outside.temp.path() / "dangling", true);
  EXPECT_EQ(entry_kind(outside.temp.path() / "to_file"), EntryKind::link);
  EXPECT_EQ(entry_kind(outside.temp.path() / "dangling"), EntryKind::link);
}

TEST(RemoveTree, RemovesAFileOrAFolderWithEverythingInside) {
  TempFolder temp;
  temp.write("tree/a/b/c.txt", "c");
  temp.write("tree/a/d.txt", "d");
  temp.write("tree/e/f.txt", "f");
  fs::create_directories(temp.path() / "tree/empty/nested");
  const fs::path read_only = temp.write("tree/e/read-only.txt", "r");
  fs::permissions(read_only, fs::perms::owner_read);  // on Windows: the read-only mark
  temp.write("single.txt", "s");

  ASSERT_TRUE(remove_tree(temp.path() / "tree").ok());
  ASSERT_TRUE(remove_tree(temp.path() / "single.txt").ok());
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(RemoveTree, NothingThereIsNoFailure) {
  TempFolder temp;
  EXPECT_TRUE(remove_tree(temp.path() / "nothing").ok());
  EXPECT_TRUE(remove_tree(temp.path() / "nothing/below").ok());
}

#ifndef _WIN32
TEST(RemoveTree, FailsWithTheSystemsReason) {
  TempFolder temp;
  temp.write("file.txt", "x");
  const platform::Status removed = remove_tree(temp.path() / "file.txt/below");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.reason(), "Not a directory");
  EXPECT_EQ(temp.read("file.txt"), "x");
}
#endif

struct LinkCase {
  const char* what;
  enum { to_folder, to_file, dangling } target;
  const char* link;     // where the link is made, below the folder "mod"
  const char* removed;  // what is removed, below "mod" ("" for the folder itself)
};

// Removes a link, alone or inside a folder: the link goes (Wine cannot remove a host link to a
// folder and says so), what it points to never changes.
void check_link_removal(const LinkCase& c) {
  SCOPED_TRACE(c.what);
  Outside outside;
  const fs::path mod = outside.temp.path() / "mod";
  outside.temp.write("mod/data/own.txt", "own");
  const fs::path link = mod / c.link;
  fs::create_directories(link.parent_path());
  const fs::path target = c.target == LinkCase::to_folder ? outside.folder
                          : c.target == LinkCase::to_file ? outside.file
                                                          : outside.temp.path() / "nowhere";
  MAKE_LINK_OR_SKIP(target, link, c.target != LinkCase::to_file);
  const fs::path removed = std::string(c.removed).empty() ? mod : mod / c.removed;

  const platform::Status status = remove_tree(removed);

  if (under_wine()) {
    // Wine refuses ("The directory is not empty": it asks the folder the link points to);
    // what was listed before the link may be gone.
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.reason().empty());
    EXPECT_EQ(entry_kind(link), EntryKind::link);
  } else {
    EXPECT_TRUE(status.ok()) << status.reason();
    EXPECT_EQ(entry_kind(removed), EntryKind::missing);
    EXPECT_EQ(entry_kind(link), EntryKind::missing);
  }
  outside.expect_untouched();
}

TEST(RemoveTree, RemovesALinkToAFolderButNeverWhatItPointsTo) {
  for (const LinkCase& c : std::vector<LinkCase>{
           {"the link itself", LinkCase::to_folder, "linked", "linked"},
           {"named with a trailing separator", LinkCase::to_folder, "linked", "linked/"},
           {"inside the folder removed", LinkCase::to_folder, "data/linked", ""},
           {"deeper inside the folder removed", LinkCase::to_folder, "data/a/b/linked", ""},
       }) {
    check_link_removal(c);
    if (IsSkipped()) return;
  }
}

TEST(RemoveTree, RemovesALinkToAFileOrToNothingButNeverWhatItPointsTo) {
  SKIP_UNDER_WINE();
  for (const LinkCase& c : std::vector<LinkCase>{
           {"a link to a file", LinkCase::to_file, "linked.txt", "linked.txt"},
           {"a link to a file inside the folder removed", LinkCase::to_file, "data/linked.txt", ""},
           {"a dangling link", LinkCase::dangling, "dangling", "dangling"},
           {"a dangling link inside the folder removed", LinkCase::dangling, "data/dangling", ""},
       }) {
    check_link_removal(c);
    if (IsSkipped()) return;
  }
}

}  // namespace
