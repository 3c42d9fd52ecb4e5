#include "platform/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/links.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

std::vector<fs::path> folders_walked(platform::TreeWalk& walk) {
  std::vector<fs::path> folders;
  while (auto listing = walk.next()) folders.push_back(listing->folder);
  return folders;
}

std::vector<fs::path> folders_walked(const fs::path& root) {
  platform::TreeWalk walk(root);
  return folders_walked(walk);
}

// The order the walk must follow, written the plain recursive way: a folder, then the whole
// tree of each real subfolder in listing order.
void expected_order(const fs::path& folder, std::vector<fs::path>& order) {
  order.push_back(folder);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory() && !entry.is_symlink()) expected_order(entry.path(), order);
  }
}

std::vector<std::string> sorted_names(const std::vector<fs::path>& names) {
  std::vector<std::string> text;
  for (const auto& name : names) text.push_back(name.string());
  std::sort(text.begin(), text.end());
  return text;
}

// A small program folder: folders on three levels, each with a file or two.
void build_tree(const TempFolder& temp) {
  for (const char* file :
       {"a/a1/x.dll", "a/a1/deep/y.dll", "a/a2/z.txt", "b/readme.txt", "b/b1/KSA.exe",
        "b/b1/Content/core/mod.toml", "b/b2/StarMap.exe", "c/c1/c2/c3/end.bin", "top.txt"}) {
    temp.write(file, "x");
  }
}

TEST(TreeWalk, VisitsEachFolderOnceTopDownAndDepthFirstInListingOrder) {
  TempFolder temp;
  build_tree(temp);
  std::vector<fs::path> expected;
  expected_order(temp.path(), expected);
  ASSERT_EQ(expected.size(), 14u);
  EXPECT_EQ(folders_walked(temp.path()), expected);
}

TEST(TreeWalk, SortsEntriesIntoFilesAndSubfolders) {
  TempFolder temp;
  build_tree(temp);
  platform::TreeWalk walk(temp.path() / "b");
  auto listing = walk.next();
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->folder, temp.path() / "b");
  EXPECT_EQ(sorted_names(listing->files), (std::vector<std::string>{"readme.txt"}));
  EXPECT_EQ(sorted_names(listing->subfolders), (std::vector<std::string>{"b1", "b2"}));
}

TEST(TreeWalk, ResumesAfterAStopWithoutListingAnyFolderTwice) {
  TempFolder temp;
  build_tree(temp);
  const auto whole = folders_walked(temp.path());

  platform::TreeWalk walk(temp.path());
  std::vector<fs::path> first_part;
  while (auto listing = walk.next()) {
    first_part.push_back(listing->folder);
    const auto& files = listing->files;
    if (std::find(files.begin(), files.end(), fs::path("KSA.exe")) != files.end()) break;
  }
  ASSERT_EQ(first_part.back(), temp.path() / "b" / "b1");
  const auto rest = folders_walked(walk);

  std::vector<fs::path> joined = first_part;
  joined.insert(joined.end(), rest.begin(), rest.end());
  EXPECT_EQ(joined, whole);
  EXPECT_FALSE(walk.next());  // over, and stays over
}

TEST(TreeWalk, AMissingRootGivesNothing) {
  TempFolder temp;
  EXPECT_TRUE(folders_walked(temp.path() / "missing").empty());
  temp.write("file", "x");
  EXPECT_TRUE(folders_walked(temp.path() / "file").empty());
}

TEST(TreeWalk, SkipsAFolderThatIsGoneWhenItsTurnComes) {
  TempFolder temp;
  build_tree(temp);
  platform::TreeWalk walk(temp.path());
  ASSERT_TRUE(walk.next());
  // a and c are now waiting their turn; a disappears and c becomes a file.
  fs::remove_all(temp.path() / "a");
  fs::remove_all(temp.path() / "c");
  temp.write("c", "not a folder");
  std::vector<fs::path> expected;
  expected_order(temp.path() / "b", expected);
  EXPECT_EQ(folders_walked(walk), expected);
}

// On Windows a junction or a folder link; under Wine a host link, which Wine shows as a
// reparse point. A loop back to the root must end the walk all the same.
TEST(TreeWalk, ListsALinkedFolderButNeverEntersItSoALoopEnds) {
  TempFolder temp;
  build_tree(temp);
  MAKE_LINK_OR_SKIP(temp.path(), temp.path() / "a" / "loop", true);  // back to the root
  MAKE_LINK_OR_SKIP(temp.path() / "c", temp.path() / "b" / "to_c", true);

  platform::TreeWalk walk(temp.path());
  std::vector<fs::path> folders;
  while (auto listing = walk.next()) {
    folders.push_back(listing->folder);
    if (listing->folder == temp.path() / "a") {
      EXPECT_EQ(sorted_names(listing->subfolders), (std::vector<std::string>{"a1", "a2", "loop"}));
    }
    ASSERT_LT(folders.size(), 100u) << "the walk went round the loop";
  }
  EXPECT_EQ(folders.size(), 14u);  // the same folders as without the links
  for (const auto& folder : folders) {
    const auto relative = folder.lexically_relative(temp.path()).generic_string();
    EXPECT_EQ(relative.find("loop"), std::string::npos) << relative;
    EXPECT_EQ(relative.find("to_c"), std::string::npos) << relative;
  }
}

#ifndef _WIN32

TEST(TreeWalk, ListsLinksButNeverEntersALinkedFolder) {
  TempFolder temp;
  build_tree(temp);
  fs::create_directory_symlink(temp.path(), temp.path() / "a" / "loop");  // back to the root
  fs::create_directory_symlink(temp.path() / "c", temp.path() / "b" / "to_c");
  fs::create_symlink(temp.path() / "top.txt", temp.path() / "b" / "to_file");
  fs::create_symlink(temp.path() / "nowhere", temp.path() / "b" / "broken");

  const auto folders = folders_walked(temp.path());
  EXPECT_EQ(folders.size(), 14u);  // the same folders as without the links
  for (const auto& folder : folders) {
    const auto relative = folder.lexically_relative(temp.path()).string();
    EXPECT_EQ(relative.find("loop"), std::string::npos) << folder;
    EXPECT_EQ(relative.find("to_c"), std::string::npos) << folder;
  }

  platform::TreeWalk walk(temp.path() / "b");
  const auto listing = walk.next();
  ASSERT_TRUE(listing);
  // A link counts as what it points to; a broken link as a file.
  EXPECT_EQ(sorted_names(listing->files),
            (std::vector<std::string>{"broken", "readme.txt", "to_file"}));
  EXPECT_EQ(sorted_names(listing->subfolders), (std::vector<std::string>{"b1", "b2", "to_c"}));
}

TEST(TreeWalk, EntersALinkGivenAsTheRoot) {
  TempFolder temp;
  build_tree(temp);
  fs::create_directory_symlink(temp.path() / "a", temp.path() / "link");
  const auto folders = folders_walked(temp.path() / "link");
  EXPECT_EQ(folders.size(), 4u);
}

TEST(TreeWalk, TakesNamesThatAreNotUtf8AsTheyAre) {
  TempFolder temp;
  const std::string odd = "caf\xe9\xff";
  temp.write(odd + "/KSA.exe", "x");
  platform::TreeWalk walk(temp.path());
  ASSERT_TRUE(walk.next());
  const auto listing = walk.next();
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->folder, temp.path() / odd);
  EXPECT_EQ(sorted_names(listing->files), (std::vector<std::string>{"KSA.exe"}));
}

// Creates `depth` nested folders named `name` below `folder` (beyond what one path can name),
// with a file "KSA.exe" in the last; and removes them again.
void make_deep_chain(const fs::path& folder, const std::string& name, int depth) {
  int current = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(current, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(current, name.c_str(), 0755), 0);
    const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(current);
    ASSERT_GE(next, 0);
    current = next;
  }
  const int file = ::openat(current, "KSA.exe", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(current);
}

void remove_deep_chain(int parent, const std::string& name) {
  const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::unlinkat(folder, "KSA.exe", 0);
    remove_deep_chain(folder, name);
    ::close(folder);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

TEST(TreeWalk, ReachesFoldersWhosePathIsLongerThanPathMax) {
  TempFolder temp;
  const std::string name(200, 'n');
  const int depth = PATH_MAX / 200 + 5;
  make_deep_chain(temp.path(), name, depth);
  platform::TreeWalk walk(temp.path());
  std::optional<platform::FolderListing> last;
  int count = 0;
  while (auto listing = walk.next()) {
    ++count;
    last = std::move(listing);
  }
  const int root = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);
  remove_deep_chain(root, name);
  ::close(root);

  EXPECT_EQ(count, depth + 1);
  ASSERT_TRUE(last);
  EXPECT_GT(last->folder.native().size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_EQ(sorted_names(last->files), (std::vector<std::string>{"KSA.exe"}));
}

// The folders of `root` that the walk lists when run by a user without rights to `locked`.
// Root may read anything, so as root the walk runs in a child process that has become nobody.
std::vector<fs::path> folders_walked_without_access(const fs::path& root, const fs::path& locked) {
  fs::permissions(locked, fs::perms::none);
  if (::geteuid() != 0) {
    auto folders = folders_walked(root);
    fs::permissions(locked, fs::perms::owner_all);
    return folders;
  }
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string text;
    for (const auto& folder : folders_walked(root)) text += folder.native() + '\n';
    const bool written =
        ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::vector<fs::path> folders;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    folders.emplace_back(text.substr(start, end - start));
  }
  return folders;
}

TEST(TreeWalk, SkipsAFolderItMayNotReadAndGoesOn) {
  TempFolder temp;
  build_tree(temp);
  // Everyone may read the tree except the locked folder.
  fs::permissions(temp.path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  std::vector<fs::path> expected;
  expected_order(temp.path(), expected);
  const fs::path locked = temp.path() / "b" / "b1";
  std::erase_if(expected, [&](const fs::path& folder) {
    return folder == locked || folder.native().starts_with(locked.native() + '/');
  });
  ASSERT_EQ(expected.size(), 11u);

  EXPECT_EQ(folders_walked_without_access(temp.path(), locked), expected);
}

#endif  // !_WIN32

}  // namespace
