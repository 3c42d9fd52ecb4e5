// Staged changes: carried out whole, undone whole on a failure, and finished after a kill at any
// step, so that the target always ends as it was before or as it should be after.
#include "platform/transaction.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Every entry below `root`: files with their bytes, folders as "<folder>". Links are not
// followed (none are made here).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(root)) return entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      entries[relative] = "<folder>";
    } else {
      entries[relative] = *platform::read_file(it->path());
    }
  }
  return entries;
}

struct KilledHere {};

class StagedChangeTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::before_each_change_step = nullptr; }

  fs::path target() const { return sandbox.path() / "Content"; }
  fs::path work() const { return sandbox.path() / "Content.work"; }

  // The target before: a mod to be updated, one to be left alone, a file that becomes a folder.
  void make_target() const {
    sandbox.write("Content/ModA/mod.toml", "name = \"A\"\n");
    sandbox.write("Content/ModA/data/old.bin", "old data");
    sandbox.write("Content/ModA/keep.txt", "kept by the merge");
    sandbox.write("Content/Other/mod.toml", "name = \"Other\"\n");
    sandbox.write("Content/ModA/thing", "a file where the update has a folder");
  }

  // What the update brings: replacements, new files in an existing folder, a new mod folder.
  void stage(const fs::path& staging) const {
    auto put = [&](const std::string& relative, const std::string& bytes) {
      fs::create_directories((staging / relative).parent_path());
      ASSERT_TRUE(platform::write_file(staging / relative, bytes));
    };
    put("ModA/mod.toml", "name = \"A\"\nversion = 2\n");
    put("ModA/data/old.bin", "new data");
    put("ModA/data/added.bin", "added");
    put("ModA/thing/inside.txt", "now a folder");
    put("ModB/mod.toml", "name = \"B\"\n");
    put("ModB/deep/er/file.txt", "b");
  }

  testing_support::TempFolder sandbox;
};

TEST_F(StagedChangeTest, CommitMergesTheStagedTreeAndRemovesTheWorkFolder) {
  make_target();
  auto change = platform::StagedChange::begin(target(), work());
  ASSERT_TRUE(change) << change.reason();
  stage(change->staging());

  ASSERT_TRUE(change->commit(platform::Clashes::replace));

  const auto after = snapshot(target());
  EXPECT_EQ(after.at("ModA/mod.toml"), "name = \"A\"\nversion = 2\n");
  EXPECT_EQ(after.at("ModA/data/old.bin"), "new data");
  EXPECT_EQ(after.at("ModA/data/added.bin"), "added");
  EXPECT_EQ(after.at("ModA/keep.txt"), "kept by the merge");
  EXPECT_EQ(after.at("ModA/thing/inside.txt"), "now a folder");
  EXPECT_EQ(after.at("ModB/deep/er/file.txt"), "b");
  EXPECT_EQ(after.at("Other/mod.toml"), "name = \"Other\"\n");
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(StagedChangeTest, RefusedClashesLeaveTheTargetUntouched) {
  make_target();
  const auto before = snapshot(target());
  auto change = platform::StagedChange::begin(target(), work());
  ASSERT_TRUE(change);
  stage(change->staging());

  const platform::Status committed = change->commit(platform::Clashes::refuse);

  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.reason(), "ModA/thing is a file where a folder goes");
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_FALSE(fs::exists(work()));
}

#ifndef _WIN32
TEST_F(StagedChangeTest, ALinkOnTheWayIsRefusedAndItsTargetUntouched) {
  make_target();
  sandbox.write("outside/file.txt", "outside");
  fs::create_directory_symlink(sandbox.path() / "outside", target() / "Linked");
  auto change = platform::StagedChange::begin(target(), work());
  ASSERT_TRUE(change);
  sandbox.write("Content.work/staging/Linked/file.txt", "through the link");

  const platform::Status committed = change->commit(platform::Clashes::refuse);

  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.reason(),
            "Linked: a link stands there, and links are never followed or moved");
  EXPECT_EQ(sandbox.read("outside/file.txt"), "outside");
}
#endif

// The path of the last move into a free place that the journal lists: never the plan's first
// move, as the staged tree above has two such moves.
std::string last_new_entry(const fs::path& journal) {
  const std::string text = *platform::read_file(journal);
  const std::size_t at = text.rfind("\nnew\t");
  const std::size_t path = text.find('\t', at + 5) + 1;
  return text.substr(path, text.find('\n', path) - path);
}

TEST_F(StagedChangeTest, AFailedMoveUndoesEveryEarlierOne) {
  make_target();
  auto expected = snapshot(target());
  auto change = platform::StagedChange::begin(target(), work());
  ASSERT_TRUE(change);
  stage(change->staging());
  std::string blocked;
  platform::before_each_change_step = [&] {
    if (blocked.empty() && fs::exists(work() / "journal")) {
      blocked = last_new_entry(work() / "journal");
      sandbox.write("Content/" + blocked, "appeared");
    }
  };

  const platform::Status committed = change->commit(platform::Clashes::replace);

  ASSERT_FALSE(committed);
  EXPECT_NE(committed.reason().find("cannot move the new " + blocked + " into place"),
            std::string::npos)
      << committed.reason();
  expected[blocked] = "appeared";
  for (auto folder = fs::path(blocked).parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    expected[folder.generic_string()] = "<folder>";
  }
  EXPECT_EQ(snapshot(target()), expected);
  EXPECT_FALSE(fs::exists(work()));
}

// A file replaced by a file is in place at every step, while the change is carried out and while
// it is undone: a kill can never leave the target (the program folder, say) without it.
TEST_F(StagedChangeTest, AFileReplacedByAFileIsNeverMissing) {
  for (const bool undone : {false, true}) {
    fs::remove_all(target());
    make_target();
    auto change = platform::StagedChange::begin(target(), work());
    ASSERT_TRUE(change);
    stage(change->staging());
    int steps = 0;
    bool blocked = false;
    platform::before_each_change_step = [&] {
      ++steps;
      for (const char* replaced : {"ModA/mod.toml", "ModA/data/old.bin"}) {
        EXPECT_TRUE(fs::is_regular_file(target() / replaced))
            << replaced << " is missing at step " << steps << (undone ? " of the undo" : "");
      }
      if (undone && !blocked && fs::exists(work() / "journal")) {
        blocked = true;
        sandbox.write("Content/" + last_new_entry(work() / "journal"), "appeared");
      }
    };

    EXPECT_EQ(bool(change->commit(platform::Clashes::replace)), !undone);
    platform::before_each_change_step = nullptr;
    EXPECT_EQ(*platform::read_file(target() / "ModA/data/old.bin"),
              undone ? "old data" : "new data");
    EXPECT_FALSE(fs::exists(work()));
  }
}

// A kill at every step of a change, and again at every step of finishing it at the next start:
// the target always ends wholly before or wholly after, and nothing of the work folder stays.
// Run for a change that goes through and for one whose last new entry cannot be moved, so that
// it is undone, by the run itself or by the next start.
TEST_F(StagedChangeTest, AKillAtAnyStepIsFinishedToBeforeOrAfter) {
  make_target();
  std::map<std::string, std::string> after;
  {
    testing_support::TempFolder reference;
    fs::copy(target(), reference.path() / "Content", fs::copy_options::recursive);
    auto change =
        platform::StagedChange::begin(reference.path() / "Content", reference.path() / "work");
    ASSERT_TRUE(change);
    stage(change->staging());
    ASSERT_TRUE(change->commit(platform::Clashes::replace));
    after = snapshot(reference.path() / "Content");
  }

  for (const bool undone : {false, true}) {
    int kills = 0;
    for (int kill_at = 1;; ++kill_at) {
      fs::remove_all(target());
      fs::remove_all(work());
      make_target();
      auto before = snapshot(target());
      auto change = platform::StagedChange::begin(target(), work());
      ASSERT_TRUE(change);
      stage(change->staging());
      int steps = 0;
      std::string blocked;
      platform::before_each_change_step = [&] {
        if (undone && blocked.empty() && fs::exists(work() / "journal")) {
          blocked = last_new_entry(work() / "journal");
          sandbox.write("Content/" + blocked, "appeared");
        }
        if (++steps == kill_at) throw KilledHere{};
      };
      bool killed = false;
      try {
        EXPECT_EQ(bool(change->commit(platform::Clashes::replace)), !undone);
      } catch (const KilledHere&) {
        killed = true;
      }
      if (!killed) break;  // every step has had its kill
      ++kills;
      if (!blocked.empty()) {
        before[blocked] = "appeared";
        for (auto folder = fs::path(blocked).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
          before[folder.generic_string()] = "<folder>";
        }
      }
      const bool journal_written = fs::exists(work() / "journal");
      const bool undoing = fs::exists(work() / "undoing");

      // The next start, itself killed at each of its own steps in turn until a run gets through.
      for (int recovery_kill = 1;; ++recovery_kill) {
        int recovery_steps = 0;
        platform::before_each_change_step = [&] {
          if (++recovery_steps == recovery_kill) throw KilledHere{};
        };
        try {
          auto result = platform::finish_interrupted_change(target(), work());
          ASSERT_TRUE(result) << result.reason();
          break;
        } catch (const KilledHere&) {
        }
      }
      platform::before_each_change_step = nullptr;

      const auto now = snapshot(target());
      const std::string where = std::string(undone ? "undone change" : "change") +
                                ", killed at step " + std::to_string(kill_at);
      EXPECT_FALSE(fs::exists(work())) << where;
      if (!journal_written || undoing || undone) {
        EXPECT_EQ(now, before) << where;
      } else {
        EXPECT_EQ(now, after) << where;  // once the journal is there, the change is decided
      }
    }
    EXPECT_GE(kills, 8);
  }
}

TEST_F(StagedChangeTest, AKillWhileStagingLeavesOnlyTheWorkFolderToRemove) {
  make_target();
  const auto before = snapshot(target());
  {
    auto change = platform::StagedChange::begin(target(), work());
    ASSERT_TRUE(change);
    stage(change->staging());
  }  // killed before the commit

  auto finished = platform::finish_interrupted_change(target(), work());

  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->has_value());
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(StagedChangeTest, ADamagedJournalIsReportedAndKept) {
  make_target();
  sandbox.write("Content.work/journal", "staged change 1\nreplace\tx\tModA\n");

  auto finished = platform::finish_interrupted_change(target(), work());

  ASSERT_FALSE(finished);
  EXPECT_NE(finished.reason().find("the journal is damaged"), std::string::npos);
  EXPECT_TRUE(fs::exists(work() / "journal"));
  auto again = platform::StagedChange::begin(target(), work());
  EXPECT_FALSE(again);
}

TEST_F(StagedChangeTest, PathsWithTabsAndLineBreaksSurviveTheJournal) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names cannot hold tabs or line breaks";
#else
  make_target();
  auto change = platform::StagedChange::begin(target(), work());
  ASSERT_TRUE(change);
  sandbox.write("Content.work/staging/Odd\tname\nwith\\breaks/f.txt", "odd");
  sandbox.write("Content.work/staging/ModA/keep.txt", "replaced");
  int steps = 0;
  platform::before_each_change_step = [&] {
    if (++steps == 3) throw KilledHere{};  // after the journal and one move
  };
  EXPECT_THROW((void)change->commit(platform::Clashes::replace), KilledHere);
  platform::before_each_change_step = nullptr;

  auto finished = platform::finish_interrupted_change(target(), work());

  ASSERT_TRUE(finished) << finished.reason();
  EXPECT_EQ(sandbox.read("Content/Odd\tname\nwith\\breaks/f.txt"), "odd");
  EXPECT_EQ(sandbox.read("Content/ModA/keep.txt"), "replaced");
#endif
}

}  // namespace
