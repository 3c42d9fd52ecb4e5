#include "applier/applier.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "platform/entries.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/tree_walk.h"
#include "tests/support/links.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using testing_support::TempFolder;

namespace swapwick {
namespace {

const std::string MANAGER = platform::executable_name("Ferrowind");
const std::string APPLIER = platform::executable_name("Swapwick");

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Everything about a tree that a copy could change: each entry's kind, bytes, permission bits
// and (for files) modification time, by relative path.
using Snapshot =
    std::map<std::string, std::tuple<char, std::string, fs::perms, fs::file_time_type>>;

Snapshot snapshot(const TempFolder& temp, const fs::path& root) {
  Snapshot entries;
  auto add = [&](const fs::path& path, bool listed_as_folder) {
    const std::string relative = path.lexically_relative(root).generic_string();
    if (platform::entry_kind(path) == platform::EntryKind::link) {
      entries[relative] = {'l', "", fs::perms::none, fs::file_time_type{}};
    } else if (listed_as_folder) {
      // A folder's own time changes whenever an entry comes or goes, even when put back.
      entries[relative] = {'d', "", fs::status(path).permissions(), fs::file_time_type{}};
    } else {
      entries[relative] = {'f', temp.read(path), fs::status(path).permissions(),
                           fs::last_write_time(path)};
    }
  };
  // The walk never enters a link: what links point to is not part of the tree.
  platform::TreeWalk walk(root);
  while (auto listing = walk.next()) {
    for (const auto& name : listing->subfolders) add(listing->folder / name, true);
    for (const auto& name : listing->files) add(listing->folder / name, false);
  }
  return entries;
}

// Runs `action` and returns what it printed.
template <typename Action>
std::string output_of(Action action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

// The first of `names` that a listing of `folder` shows.
std::string first_listed(const fs::path& folder, const std::vector<std::string>& names) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    for (const auto& name : names) {
      if (entry.path().filename() == name) return name;
    }
  }
  return "";
}

// ---- find_update_root ----

TEST(FindUpdateRoot, PicksTheFirstFolderHoldingTheManager) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // relative to the extract folder
    std::string root;                // expected, relative ("" = the extract folder)
  };
  const std::vector<Case> cases = {
      {"release top folder",
       {"Ferrowind-0.1.7/" + MANAGER, "Ferrowind-0.1.7/lib/x.dll", "notes.txt"},
       "Ferrowind-0.1.7"},
      {"manager at the top level", {MANAGER, "inner/" + MANAGER}, ""},
      {"no manager anywhere", {"a/readme.txt", "b/c/d.txt"}, ""},
      {"upper-case name", {"release/" + upper(MANAGER)}, "release"},
      {"lower-case name", {"x/y/" + lower(MANAGER)}, "x/y"},
      {"a name that only contains it", {"a/" + MANAGER + ".old", "a/Old" + MANAGER}, ""},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path extract = temp.path() / "ferrowind_update_extract";
    fs::create_directories(extract);
    for (const auto& file : c.files) temp.write("ferrowind_update_extract/" + file, "x");
    const fs::path expected = c.root.empty() ? extract : extract / c.root;
    EXPECT_EQ(find_update_root(extract), expected) << c.what;
  }
}

TEST(FindUpdateRoot, AFolderNamedLikeTheManagerDoesNotCount) {
  TempFolder temp;
  const fs::path extract = temp.path() / "extract";
  temp.write("extract/a/" + MANAGER + "/readme.txt", "x");
  EXPECT_EQ(find_update_root(extract), extract);
}

TEST(FindUpdateRoot, WalksDepthFirstInListingOrder) {
  // Whichever of x and y is listed first, its whole tree comes before the other folder: a
  // manager deep inside the first beats one directly inside the second.
  TempFolder temp;
  const fs::path extract = temp.path() / "extract";
  temp.write("extract/x/deep/" + MANAGER, "x");
  temp.write("extract/y/deep/" + MANAGER, "y");
  temp.write("extract/x/" + std::string("plain.txt"), "");
  const std::string first = first_listed(extract, {"x", "y"});
  // Make the second-listed folder hold the manager directly, one level higher.
  const std::string second = first == "x" ? "y" : "x";
  fs::rename(extract / second / "deep" / MANAGER, extract / second / MANAGER);
  EXPECT_EQ(find_update_root(extract), extract / first / "deep");
}

TEST(FindUpdateRoot, MissingExtractFolderIsItsOwnRoot) {
  TempFolder temp;
  EXPECT_EQ(find_update_root(temp.path() / "missing"), temp.path() / "missing");
}

// ---- copy_update ----

TEST(CopyUpdate, CopiesTheTreeOverTheInstallFolder) {
  TempFolder temp;
  const fs::path root = temp.path() / "extract" / "release";
  const fs::path install = temp.path() / "install";
  temp.write("extract/release/" + MANAGER, "new manager");
  temp.write("extract/release/lib/deep/er/x.dll", "new x");
  temp.write("extract/release/lib/y.dll", "new y");
  temp.write("extract/release/" + APPLIER, "new applier");
  temp.write("extract/release/sub/" + upper(APPLIER), "new applier, shouting");
  temp.write("extract/release/sub/" + lower(APPLIER), "new applier, whispering");
  temp.write("extract/notes.txt", "beside the root");
  temp.write("install/" + MANAGER, "old manager");
  temp.write("install/lib/y.dll", "old y");
  temp.write("install/lib/z.dll", "kept z");
  temp.write("install/" + APPLIER, "running applier");
  temp.write("install/config.toml", "settings");

  const std::string output = output_of([&] { EXPECT_TRUE(copy_update(root, install)); });
  EXPECT_EQ(output, "");

  Snapshot after = snapshot(temp, install);
  std::map<std::string, std::string> files;
  for (const auto& [path, entry] : after) {
    if (std::get<0>(entry) == 'f') files[path] = std::get<1>(entry);
  }
  const std::map<std::string, std::string> expected = {
      {MANAGER, "new manager"}, {"lib/deep/er/x.dll", "new x"}, {"lib/y.dll", "new y"},
      {"lib/z.dll", "kept z"},  {APPLIER, "running applier"},   {"config.toml", "settings"},
  };
  EXPECT_EQ(files, expected);
  // Folders exist even where the release only has our own executable in them.
  EXPECT_TRUE(fs::is_directory(install / "sub"));
  // Nothing of the backups stays behind.
  EXPECT_EQ(after.count("swapwick-work"), 0u);
}

TEST(CopyUpdate, CreatesAMissingInstallFolder) {
  TempFolder temp;
  temp.write("release/" + MANAGER, "new");
  const fs::path install = temp.path() / "not" / "yet" / "there";
  EXPECT_TRUE(copy_update(temp.path() / "release", install));
  EXPECT_EQ(temp.read(install / MANAGER), "new");
}

TEST(CopyUpdate, AFileReplacesAFolderAndAFolderReplacesAFile) {
  TempFolder temp;
  temp.write("release/data", "data is a file now");
  temp.write("release/plugins/p.dll", "plugin");
  temp.write("install/data/a/b.txt", "old folder content");
  temp.write("install/plugins", "plugins was a file");
  EXPECT_TRUE(copy_update(temp.path() / "release", temp.path() / "install"));
  EXPECT_TRUE(fs::is_regular_file(temp.path() / "install/data"));
  EXPECT_EQ(temp.read("install/data"), "data is a file now");
  EXPECT_TRUE(fs::is_directory(temp.path() / "install/plugins"));
  EXPECT_EQ(temp.read("install/plugins/p.dll"), "plugin");
  EXPECT_EQ(snapshot(temp, temp.path() / "install").size(), 3u);  // data, plugins, p.dll
}

TEST(CopyUpdate, KeepsModificationTimesAndPermissionBits) {
  TempFolder temp;
  const fs::path program = temp.write("release/" + MANAGER, "#!/bin/sh\n");
  const fs::path text = temp.write("release/docs/readme.txt", "read me");
  // The install's old files have other bits, which must not survive.
  temp.write("install/" + MANAGER, "old");
  fs::permissions(temp.path() / "install" / MANAGER,
                  fs::perms::owner_read | fs::perms::owner_write);
  temp.write("install/docs/readme.txt", "old");
  fs::permissions(temp.path() / "install/docs/readme.txt", fs::perms::all);

  const fs::perms executable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
  const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(program, executable);
  fs::permissions(text, plain);
  // Whole seconds: MinGW's standard library sets file times to the second.
  const fs::file_time_type program_time = std::chrono::floor<std::chrono::seconds>(
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const fs::file_time_type text_time = std::chrono::floor<std::chrono::seconds>(
      fs::file_time_type::clock::now() - std::chrono::hours(3));
  fs::last_write_time(program, program_time);
  fs::last_write_time(text, text_time);

  EXPECT_TRUE(copy_update(temp.path() / "release", temp.path() / "install"));
  const fs::path installed_program = temp.path() / "install" / MANAGER;
  const fs::path installed_text = temp.path() / "install/docs/readme.txt";
  EXPECT_EQ(fs::last_write_time(installed_program), program_time);
  EXPECT_EQ(fs::last_write_time(installed_text), text_time);
#ifndef _WIN32
  EXPECT_EQ(fs::status(installed_program).permissions(), executable);
  EXPECT_EQ(fs::status(installed_text).permissions(), plain);
#endif
}

// ---- the copy's rollback ----

// An install folder with a bit of everything a copy may touch, and a release that changes each
// of them before it meets a file that cannot be copied.
struct FailingUpdate {
  TempFolder temp;
  fs::path release = temp.path() / "extract";
  fs::path install = temp.path() / "install";

  FailingUpdate() {
    // Replaced file, replaced folder, folder in place of a file, new file, new folder, and
    // files the release leaves alone.
    temp.write("extract/" + MANAGER, "new manager");
    temp.write("extract/data", "a file where a folder was");
    temp.write("extract/plugins/p.dll", "new plugin");
    temp.write("extract/added.txt", "new file");
    temp.write("extract/newfolder/n.txt", "new nested file");
    temp.write("extract/lib/y.dll", "new y");
    temp.write("install/" + MANAGER, "old manager");
    temp.write("install/data/a/b.txt", "old data");
    temp.write("install/plugins", "old plugins file");
    temp.write("install/lib/y.dll", "old y");
    temp.write("install/lib/z.dll", "old z");
    temp.write("install/config.toml", "settings");
    fs::permissions(install / MANAGER, fs::perms::owner_all);
    fs::last_write_time(install / "lib/y.dll",
                        fs::file_time_type::clock::now() - std::chrono::hours(50));
  }

  // Where the failing item goes: below the release's last-listed folder, so that the walk has
  // made every other change before it gets there.
  fs::path failure_place() const {
    fs::path last;
    for (const auto& entry : fs::directory_iterator(release)) {
      if (entry.is_directory()) last = entry.path();
    }
    fs::create_directories(last / "zz");
    return last / "zz";
  }
};

std::string failure_summary(const std::string& output) {
  // The error line names the failing item; the last line says that all was put back.
  EXPECT_NE(output.find("ERROR: "), std::string::npos) << output;
  EXPECT_TRUE(output.ends_with("Update rolled back; the previous version is unchanged.\n"))
      << output;
  return output;
}

#ifndef _WIN32
TEST(CopyUpdateRollback, AFileThatCannotBeCopiedRestoresTheInstall) {
  // A named pipe is not a regular file: copying it fails, for root as for anyone.
  FailingUpdate update;
  const fs::path pipe = update.failure_place() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const Snapshot before = snapshot(update.temp, update.install);

  const std::string output =
      output_of([&] { EXPECT_FALSE(copy_update(update.release, update.install)); });
  failure_summary(output);
  EXPECT_NE(output.find("ERROR: Failed to copy " + pipe.string() + " to " +
                        (update.install / pipe.lexically_relative(update.release)).string() + ": "),
            std::string::npos)
      << output;
  EXPECT_EQ(snapshot(update.temp, update.install), before);
  // The release is untouched, ready for another try.
  EXPECT_EQ(update.temp.read(update.release / MANAGER), "new manager");
}

TEST(CopyUpdateRollback, AFolderThatCannotBeCreatedRestoresTheInstall) {
  // A release path that fits the system's path limit below the extract folder but not below a
  // longer install folder: creating the folder fails with "File name too long", as root too.
  FailingUpdate update;
  const fs::path long_install = update.temp.path() / std::string(200, 'i') / std::string(200, 'j');
  fs::create_directories(long_install.parent_path());
  fs::rename(update.install, long_install);
  update.install = long_install;

  fs::path deep = update.failure_place();
  const size_t limit = PATH_MAX - 100;  // the source path stays below the limit
  while (deep.string().size() + 201 < limit) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const std::string deep_file = (deep / "f.txt").string();
  ASSERT_LT(deep_file.size(), static_cast<size_t>(PATH_MAX));
  ASSERT_GT((long_install / fs::path(deep_file).lexically_relative(update.release)).string().size(),
            static_cast<size_t>(PATH_MAX));
  update.temp.write(deep_file, "deep");
  const Snapshot before = snapshot(update.temp, update.install);

  const std::string output =
      output_of([&] { EXPECT_FALSE(copy_update(update.release, update.install)); });
  failure_summary(output);
  EXPECT_NE(output.find("ERROR: Failed to create folder " + long_install.string() + "/"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(": File name too long\n"), std::string::npos) << output;
  EXPECT_EQ(snapshot(update.temp, update.install), before);
}
#endif

// ---- delete_existing ----

TEST(DeleteExisting, RemovesWhateverStandsThere) {
  TempFolder temp;
  temp.write("folder/a/b.txt", "x");
  temp.write("file.txt", "x");
  EXPECT_TRUE(delete_existing(temp.path() / "folder").ok());
  EXPECT_TRUE(delete_existing(temp.path() / "file.txt").ok());
  EXPECT_TRUE(delete_existing(temp.path() / "nothing").ok());
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

#ifndef _WIN32
TEST(DeleteExisting, RemovesALinkButNotWhatItPointsTo) {
  TempFolder temp;
  temp.write("target/keep.txt", "keep");
  fs::create_directory_symlink(temp.path() / "target", temp.path() / "link");
  EXPECT_TRUE(delete_existing(temp.path() / "link").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "link")));
  EXPECT_EQ(temp.read("target/keep.txt"), "keep");
}
#endif

// ---- links: never followed, never moved ----

// An install folder, a release and a folder outside both that links point to; nothing may
// ever change what is outside.
struct LinkedUpdate {
  TempFolder temp;
  fs::path extract = temp.path() / "extract";
  fs::path release = extract / "release";
  fs::path install = temp.path() / "install";
  fs::path outside = temp.path() / "outside";
  Snapshot outside_before;

  LinkedUpdate() {
    temp.write("outside/keep.txt", "keep");
    temp.write("outside/sub/deep.txt", "deep");
    temp.write("outside/" + MANAGER, "not the update");
    temp.write("install/" + MANAGER, "old manager");
    temp.write("extract/release/" + MANAGER, "new manager");
    outside_before = snapshot(temp, outside);
  }

  void expect_outside_untouched() const { EXPECT_EQ(snapshot(temp, outside), outside_before); }
};

TEST(CopyUpdateLinks, ALinkWhereTheReleaseNeedsAFolderOrAFileFailsTheCopy) {
  for (const bool release_has_folder : {true, false}) {
    SCOPED_TRACE(release_has_folder ? "a folder" : "a file");
    LinkedUpdate update;
    MAKE_LINK_OR_SKIP(update.outside, update.install / "plugins", true);
    if (release_has_folder) {
      update.temp.write("extract/release/plugins/p.dll", "new plugin");
    } else {
      update.temp.write("extract/release/plugins", "a file now");
    }
    const Snapshot before = snapshot(update.temp, update.install);

    const std::string output =
        output_of([&] { EXPECT_FALSE(copy_update(update.release, update.install)); });

    EXPECT_NE(
        output.find("ERROR: Failed to apply the update to " + platform::to_utf8(update.install) +
                    ": plugins: a link stands there, and links are never followed or moved\n"),
        std::string::npos)
        << output;
    failure_summary(output);
    EXPECT_EQ(snapshot(update.temp, update.install), before);
    update.expect_outside_untouched();
  }
}

TEST(CopyUpdateLinks, ALinkTheReleaseLeavesAloneStays) {
  LinkedUpdate update;
  MAKE_LINK_OR_SKIP(update.outside, update.install / "linked", true);
  update.temp.write("extract/release/lib/x.dll", "new x");

  const std::string output =
      output_of([&] { EXPECT_TRUE(copy_update(update.release, update.install)); });

  EXPECT_EQ(output, "");
  EXPECT_EQ(platform::entry_kind(update.install / "linked"), platform::EntryKind::link);
  EXPECT_EQ(update.temp.read(update.install / MANAGER), "new manager");
  update.expect_outside_untouched();
}

TEST(CopyUpdateLinks, AFolderHoldingALinkIsReplacedButNotWhatTheLinkPointsTo) {
  LinkedUpdate update;
  update.temp.write("install/data/own.txt", "old data");
  MAKE_LINK_OR_SKIP(update.outside, update.install / "data" / "linked", true);
  update.temp.write("extract/release/data", "data is a file now");

  const std::string output =
      output_of([&] { EXPECT_TRUE(copy_update(update.release, update.install)); });

  EXPECT_EQ(update.temp.read(update.install / "data"), "data is a file now");
  if (testing_support::under_wine()) {
    // Wine cannot remove a host link to a folder: the backup holding it stays, with a warning.
    EXPECT_TRUE(output.starts_with("Warning: Could not remove backup folder " +
                                   platform::to_utf8(update.install / "swapwick-work") + ": "))
        << output;
  } else {
    EXPECT_EQ(output, "");
    EXPECT_EQ(platform::entry_kind(update.install / "swapwick-work"), platform::EntryKind::missing);
  }
  update.expect_outside_untouched();
}

TEST(CopyUpdateLinks, ALinkInTheReleaseIsNeitherEnteredNorCopied) {
  LinkedUpdate update;
  // The folder outside holds a manager too: the walk must not find it through the link.
  fs::remove(update.release / MANAGER);
  update.temp.write("extract/release/readme.txt", "new readme");
  MAKE_LINK_OR_SKIP(update.outside, update.release / "linked", true);

  EXPECT_EQ(find_update_root(update.extract), update.extract);
  const std::string output =
      output_of([&] { EXPECT_TRUE(copy_update(update.release, update.install)); });

  EXPECT_EQ(output, "");
  EXPECT_EQ(update.temp.read(update.install / "readme.txt"), "new readme");
  EXPECT_EQ(platform::entry_kind(update.install / "linked"), platform::EntryKind::missing);
  update.expect_outside_untouched();
}

// ---- remove_artifact_folders ----

TEST(RemoveArtifactFolders, RemovesBothFoldersInOrder) {
  TempFolder temp;
  temp.write("Ferrowind/old.dll", "x");
  temp.write("_internal/python/lib.pyd", "x");
  temp.write("keep/file.txt", "x");
  const std::string output = output_of([&] { remove_artifact_folders(temp.path()); });
  EXPECT_EQ(output, "Removed artifact folder: Ferrowind\nRemoved artifact folder: _internal\n");
  EXPECT_FALSE(fs::exists(temp.path() / "Ferrowind"));
  EXPECT_FALSE(fs::exists(temp.path() / "_internal"));
  EXPECT_TRUE(fs::exists(temp.path() / "keep/file.txt"));
}

TEST(RemoveArtifactFolders, LeavesFilesOfThoseNamesAlone) {
  TempFolder temp;
  temp.write("Ferrowind", "the Linux manager executable");
  temp.write("_internal", "a file");
  const std::string output = output_of([&] { remove_artifact_folders(temp.path()); });
  EXPECT_EQ(output, "");
  EXPECT_EQ(temp.read("Ferrowind"), "the Linux manager executable");
  EXPECT_EQ(temp.read("_internal"), "a file");
}

TEST(RemoveArtifactFolders, LeavesALinkOfThoseNamesAndWhatLinksPointToAlone) {
  LinkedUpdate update;
  const fs::path folder = update.temp.path() / "artifacts";
  update.temp.write("artifacts/Ferrowind/old.dll", "x");
  MAKE_LINK_OR_SKIP(update.outside, folder / "Ferrowind" / "linked", true);
  MAKE_LINK_OR_SKIP(update.outside, folder / "_internal", true);

  const std::string output = output_of([&] { remove_artifact_folders(folder); });

  if (testing_support::under_wine()) {
    // Wine cannot remove a host link to a folder, and says so.
    EXPECT_TRUE(output.starts_with("Warning: Could not remove Ferrowind: ")) << output;
  } else {
    EXPECT_EQ(output, "Removed artifact folder: Ferrowind\n");
    EXPECT_EQ(platform::entry_kind(folder / "Ferrowind"), platform::EntryKind::missing);
  }
  EXPECT_EQ(platform::entry_kind(folder / "_internal"), platform::EntryKind::link);
  update.expect_outside_untouched();
}

// ---- the process list ----

#ifndef _WIN32
// A copy of sleep under a name of its own (short enough for the kernel's 15-byte command
// name), started in the background.
struct SleepingProcess {
  TempFolder temp;
  std::string name;

  explicit SleepingProcess(double seconds) {
    std::random_device random;
    name = "fwprobe" + std::to_string(random() % 1000000);
    const fs::path program = temp.path() / name;
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    const auto started = platform::start_program(program, {std::to_string(seconds)}, temp.path());
    EXPECT_TRUE(started.ok()) << started.reason();
  }
};

TEST(ProcessList, MatchesTheWholeNameInAnyLetterCase) {
  SleepingProcess sleeper(5);
  EXPECT_TRUE(is_process_running(sleeper.name));
  EXPECT_TRUE(is_process_running(upper(sleeper.name)));
  EXPECT_FALSE(is_process_running(sleeper.name.substr(0, sleeper.name.size() - 1)));
  EXPECT_FALSE(is_process_running(sleeper.name + "x"));
  EXPECT_FALSE(is_process_running("fwprobe"));
}

TEST(ProcessList, WaitEndsWhenTheProcessEndsOrWithAWarningAfterTheTimeout) {
  // The process outlives the first wait by far, also on a machine under load.
  SleepingProcess sleeper(5);
  ASSERT_TRUE(is_process_running(sleeper.name));

  const auto start = std::chrono::steady_clock::now();
  std::string output = output_of([&] { wait_for_process_exit(sleeper.name, 0.05, 0.5); });
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(output, "Warning: " + sleeper.name + " did not exit after 0.5s, continuing anyway.\n");
  EXPECT_GE(waited.count(), 0.5);
  // The wait gave up at its time-out instead of waiting for the process to end.
  EXPECT_TRUE(is_process_running(sleeper.name));

  // No warning: this wait ended because the process did, long before its time-out.
  output = output_of([&] { wait_for_process_exit(sleeper.name, 0.05, 30); });
  EXPECT_EQ(output, "");
  EXPECT_FALSE(is_process_running(sleeper.name));
}
#endif

TEST(ProcessList, WaitForAProcessThatIsNotThereReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  const std::string output =
      output_of([&] { wait_for_process_exit("no-such-program-fw", 10, 30); });
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(output, "");
  EXPECT_LT(waited.count(), 5);  // would be 10 s after a needless sleep
}

// ---- the command line ----

TEST(RunApplier, AShortCommandLinePrintsTheUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"only-one"}}) {
    int status = -1;
    const std::string output = output_of([&] { status = run_applier(arguments); });
    EXPECT_EQ(output, "Usage: " + APPLIER + " <temp_folder> <install_folder>\n");
    EXPECT_EQ(status, 1);
  }
}

}  // namespace
}  // namespace swapwick
