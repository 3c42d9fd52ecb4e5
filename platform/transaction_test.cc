// Staged changes: carried out whole, undone whole on a failure, and finished after a kill at any
// step, so that the target always ends as it was before or as it should be after; a journal that
// is not this program's is never acted on, and what the player changed after a kill is left.
#include "platform/transaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/entries.h"
#include "platform/files.h"
#include "tests/support/links.h"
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
    const std::string relative = it->path().lexically_relative(root).generic_string();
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

// `entries` with the file at `path` holding `bytes` (in place of whatever stood there), and its
// folders; `entries` as they are when `path` is empty.
std::map<std::string, std::string> with_file(std::map<std::string, std::string> entries,
                                             const std::string& path, const std::string& bytes) {
  if (path.empty()) return entries;
  std::erase_if(entries, [&](const auto& entry) { return entry.first.starts_with(path + "/"); });
  entries[path] = bytes;
  for (auto folder = fs::path(path).parent_path(); !folder.empty(); folder = folder.parent_path()) {
    entries[folder.generic_string()] = "<folder>";
  }
  return entries;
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
  EXPECT_EQ(committed.reason(),
            "cannot move the new " + blocked + " into place: something else stands there");
  EXPECT_EQ(snapshot(target()), with_file(expected, blocked, "appeared"));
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

// One run of a commit of the staged update, killed at its step `kill_at`. With `undone`, the last
// new entry's place is taken as soon as the journal is there, so that the run undoes the change.
struct KilledCommit {
  bool killed = false;
  std::string blocked;   // the entry whose place was taken
  bool decided = false;  // the journal had been written when the run was killed
  bool undoing = false;  // and so had the marker that the change is being undone
  bool journal = false;  // the journal was still there, so the next start had work to do
};

// The kill in before_each_change_step: stands for the process ending at that moment.
void kill_at_step(int& steps, int kill_at) {
  if (++steps == kill_at) throw KilledHere{};
}

class KillSweep : public StagedChangeTest {
 protected:
  // What the update gives, made once in a folder of its own.
  std::map<std::string, std::string> after_the_update() const {
    testing_support::TempFolder reference;
    fs::copy(target(), reference.path() / "Content", fs::copy_options::recursive);
    auto change =
        platform::StagedChange::begin(reference.path() / "Content", reference.path() / "work");
    EXPECT_TRUE(change);
    stage(change->staging());
    EXPECT_TRUE(change->commit(platform::Clashes::replace));
    return snapshot(reference.path() / "Content");
  }

  KilledCommit commit_killed_at(int kill_at, bool undone) {
    fs::remove_all(target());
    fs::remove_all(work());
    make_target();
    auto change = platform::StagedChange::begin(target(), work());
    EXPECT_TRUE(change);
    stage(change->staging());
    KilledCommit run;
    int steps = 0;
    platform::before_each_change_step = [&] {
      run.decided = run.decided || fs::exists(work() / "journal");
      run.undoing = run.undoing || fs::exists(work() / "undoing");
      if (undone && run.blocked.empty() && fs::exists(work() / "journal")) {
        run.blocked = last_new_entry(work() / "journal");
        sandbox.write("Content/" + run.blocked, "appeared");
      }
      kill_at_step(steps, kill_at);
    };
    try {
      EXPECT_EQ(bool(change->commit(platform::Clashes::replace)), !undone);
    } catch (const KilledHere&) {
      run.killed = true;
      run.journal = fs::exists(work() / "journal");
    }
    platform::before_each_change_step = nullptr;
    return run;
  }

  // The next start, itself killed at each of its own steps in turn until a run gets through;
  // `recovery_kills` counts the runs killed.
  std::optional<platform::FinishedChange> recover_through_kills(int& recovery_kills) {
    for (int kill_at = 1;; ++kill_at) {
      int steps = 0;
      platform::before_each_change_step = [&] { kill_at_step(steps, kill_at); };
      try {
        auto result = platform::finish_interrupted_change(target(), work());
        platform::before_each_change_step = nullptr;
        EXPECT_TRUE(result) << result.reason();
        return result ? *result : std::nullopt;
      } catch (const KilledHere&) {
        ++recovery_kills;
      }
    }
  }
};

// A kill at every step of a change, of its undoing and of its clean-up, and again at every step
// of finishing it at the next start: the target always ends wholly before or wholly after, and
// nothing of the work folder stays. Run for a change that goes through and for one whose last new
// entry's place is taken once the journal is written, so that the run undoes it; a start that
// finds that change still going forward finishes it, leaving the entry that took the place.
TEST_F(KillSweep, AKillAtAnyStepOfACommitARollbackOrARecoveryEndsWhollyBeforeOrAfter) {
  make_target();
  const auto before = snapshot(target());
  const auto after = after_the_update();
  for (const bool undone : {false, true}) {
    int kills = 0, kills_while_undoing = 0, recovery_kills = 0;
    for (int kill_at = 1;; ++kill_at) {
      const KilledCommit run = commit_killed_at(kill_at, undone);
      if (!run.killed) break;  // every step has had its kill
      ++kills;
      kills_while_undoing += run.undoing;
      const auto finished = recover_through_kills(recovery_kills);

      const std::string where = std::string(undone ? "undone change" : "change") +
                                ", killed at step " + std::to_string(kill_at);
      EXPECT_FALSE(fs::exists(work())) << where;
      const auto now = snapshot(target());
      if (!run.decided) {
        EXPECT_EQ(now, before) << where;
      } else if (run.undoing) {
        EXPECT_EQ(now, with_file(before, run.blocked, "appeared")) << where;
        if (finished) {
          EXPECT_EQ(finished->ending, platform::Ending::undone) << where;
          EXPECT_TRUE(finished->skipped.empty()) << where;
        }
      } else {
        // Once the journal is there, the change is decided; a start that finds it still going
        // forward leaves the entry that took a new entry's place, and says so.
        EXPECT_EQ(now, with_file(after, run.blocked, "appeared")) << where;
        if (finished) {
          EXPECT_EQ(finished->ending, platform::Ending::completed) << where;
          EXPECT_EQ(finished->skipped.empty(), run.blocked.empty()) << where;
        }
      }
    }
    EXPECT_GE(kills, 8);
    EXPECT_GT(recovery_kills, kills);
    if (undone) {
      EXPECT_GT(kills_while_undoing, 2);
    }
  }
}

// Once a change is being undone the marker saying so is on disk at every step, as long as the
// journal is: the clean-up removes the journal first, so no kill can leave a journal without the
// marker and make the next start carry a half-undone change forward. The same for the undoing
// that a start finishes.
TEST_F(KillSweep, TheUndoingMarkerOutlivesTheJournal) {
  make_target();
  for (const bool by_the_next_start : {false, true}) {
    fs::remove_all(target());
    fs::remove_all(work());
    make_target();
    auto change = platform::StagedChange::begin(target(), work());
    ASSERT_TRUE(change);
    stage(change->staging());
    bool blocked = false, marked = false, journal_at_last_step = true;
    int steps = 0;
    platform::before_each_change_step = [&] {
      const bool journal = fs::exists(work() / "journal");
      const bool undoing = fs::exists(work() / "undoing");
      if (journal && !blocked) {
        blocked = true;
        sandbox.write("Content/" + last_new_entry(work() / "journal"), "appeared");
      }
      marked = marked || undoing;
      EXPECT_TRUE(!journal || !marked || undoing) << "at step " << steps;
      journal_at_last_step = journal;
      ++steps;
      // Killed right after the marker is written: the next start does the undoing.
      if (by_the_next_start && undoing) throw KilledHere{};
    };
    if (by_the_next_start) {
      EXPECT_THROW((void)change->commit(platform::Clashes::replace), KilledHere);
      platform::before_each_change_step = [&] {
        const bool journal = fs::exists(work() / "journal");
        EXPECT_TRUE(!journal || fs::exists(work() / "undoing")) << "at step " << steps;
        journal_at_last_step = journal;
        ++steps;
      };
      auto finished = platform::finish_interrupted_change(target(), work());
      ASSERT_TRUE(finished) << finished.reason();
      ASSERT_TRUE(*finished);
      EXPECT_EQ((*finished)->ending, platform::Ending::undone);
    } else {
      EXPECT_FALSE(change->commit(platform::Clashes::replace));
    }
    platform::before_each_change_step = nullptr;
    EXPECT_TRUE(marked);
    // The last step removes the work folder, whose journal is gone by then.
    EXPECT_FALSE(journal_at_last_step);
    EXPECT_FALSE(fs::exists(work()));
  }
}

// What the player did to the target between the kill and the next start.
enum class PlayerChange { removed_the_mod, put_a_file_there, linked_it_elsewhere };

// The mod the update changes (ModA) removed or replaced by the player after a kill at any step:
// the next start finishes the rest, never brings back what the player removed, never writes
// through what was put there, says what it left, and the next change can begin at once.
TEST_F(KillSweep, AModRemovedOrReplacedAfterAKillIsLeftAsThePlayerLeftIt) {
  make_target();
  const auto before = snapshot(target());
  const auto after = after_the_update();
  for (const PlayerChange player : {PlayerChange::removed_the_mod, PlayerChange::put_a_file_there,
                                    PlayerChange::linked_it_elsewhere}) {
    // Under Wine a link to a folder cannot be removed again (only on Windows and Linux).
    if (player == PlayerChange::linked_it_elsewhere && testing_support::under_wine()) continue;
    for (const bool undone : {false, true}) {
      for (int kill_at = 1;; ++kill_at) {
        const KilledCommit run = commit_killed_at(kill_at, undone);
        if (!run.killed) break;
        const std::string where = "player change " + std::to_string(static_cast<int>(player)) +
                                  (undone ? ", undone change" : ", change") + ", killed at step " +
                                  std::to_string(kill_at);
        // Links are removed themselves (MinGW's std::filesystem cannot see them).
        ASSERT_TRUE(platform::remove_tree(target() / "ModA"));
        ASSERT_TRUE(platform::remove_tree(sandbox.path() / "elsewhere"));
        if (player == PlayerChange::put_a_file_there) sandbox.write("Content/ModA", "a file now");
        if (player == PlayerChange::linked_it_elsewhere) {
          sandbox.write("elsewhere/keep.txt", "keep");
          const std::string failure =
              testing_support::make_link(sandbox.path() / "elsewhere", target() / "ModA", true);
          if (!failure.empty()) break;  // this system makes no such link
        }
        const auto expected_elsewhere = snapshot(sandbox.path() / "elsewhere");

        auto finished = platform::finish_interrupted_change(target(), work());

        ASSERT_TRUE(finished) << where << ": " << finished.reason();
        EXPECT_FALSE(fs::exists(work())) << where;
        EXPECT_EQ(snapshot(sandbox.path() / "elsewhere"), expected_elsewhere) << where;
        auto now = snapshot(target());
        switch (player) {
          case PlayerChange::removed_the_mod:
            EXPECT_EQ(platform::entry_kind(target() / "ModA"), platform::EntryKind::missing)
                << where;
            break;
          case PlayerChange::put_a_file_there:
            EXPECT_EQ(now["ModA"], "a file now") << where;
            break;
          case PlayerChange::linked_it_elsewhere:
            EXPECT_EQ(platform::entry_kind(target() / "ModA"), platform::EntryKind::link) << where;
            break;
        }
        // Everything else is wholly before or wholly after.
        const auto outside_of_moda = [](std::map<std::string, std::string> entries) {
          std::erase_if(entries, [](const auto& entry) {
            return entry.first == "ModA" || entry.first.starts_with("ModA/");
          });
          return entries;
        };
        const auto rest = outside_of_moda(now);
        EXPECT_TRUE(rest == outside_of_moda(with_file(before, run.blocked, "appeared")) ||
                    rest == outside_of_moda(with_file(after, run.blocked, "appeared")))
            << where;
        if (finished->has_value()) {
          for (const std::string& skipped : (*finished)->skipped) {
            EXPECT_TRUE(skipped.starts_with("ModA/") || skipped == run.blocked)
                << where << ": " << skipped;
          }
        }
        EXPECT_TRUE(platform::StagedChange::begin(target(), work())) << where;
        const platform::Status removed = platform::remove_tree(target() / "ModA");
        ASSERT_TRUE(removed) << where << ": " << removed.reason();
      }
    }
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

// A work folder whose journal is not one this program wrote: nothing it names is touched, the
// folder is renamed aside whole, and the next change begins at once.
TEST_F(StagedChangeTest, ADamagedJournalIsNeverActedOnAndItsWorkFolderIsSetAside) {
  struct Damage {
    std::string name;
    std::function<void()> plant;
    std::string damage;
  };
  const std::vector<Damage> damages = {
      {"a path out of the target",
       [&] {
         sandbox.write("Content.work/journal", "staged change 1\nnew\t0\t../Precious\n");
         sandbox.write("Content.work/staging/x", "x");
       },
       "the journal is damaged: line 2: \"../Precious\" is not a plain path below the target"},
      {"a path out of the target, being undone",
       [&] {
         sandbox.write("Content.work/journal",
                       "staged change 1\nreplace\t0\tModA/../../Precious/treasure.txt\n");
         sandbox.write("Content.work/undoing", "");
         sandbox.write("Content.work/aside/0", "would be put back over the treasure");
       },
       "the journal is damaged: line 2: \"ModA/../../Precious/treasure.txt\" is not a plain "
       "path below the target"},
      {"garbage",
       [&] { sandbox.write("Content.work/journal", std::string("\x01\x02\xff\xfe", 4)); },
       "the journal is damaged: line 1: it is cut short"},
      {"a journal that is a folder", [&] { fs::create_directories(work() / "journal" / "inside"); },
       "the journal is not a file"},
      {"a staging folder that is a file",
       [&] {
         sandbox.write("Content.work/journal", "staged change 1\nnew\t0\tModB\n");
         sandbox.write("Content.work/staging", "not a folder");
       },
       "staging is not a folder"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(sandbox.path());
    fs::create_directories(sandbox.path());
    make_target();
    sandbox.write("Precious/treasure.txt", "the player's own");
    damage.plant();
    const auto before = snapshot(target());
    const auto precious = snapshot(sandbox.path() / "Precious");
    const auto work_before = snapshot(work());

    auto finished = platform::finish_interrupted_change(target(), work());

    ASSERT_TRUE(finished) << finished.reason();
    ASSERT_TRUE(*finished);
    EXPECT_EQ((*finished)->ending, platform::Ending::set_aside);
    EXPECT_EQ((*finished)->damage, damage.damage);
    const fs::path aside = (*finished)->set_aside_as;
    EXPECT_EQ(aside.parent_path(), work().parent_path());
    const std::string name = aside.filename().string();
    ASSERT_TRUE(name.starts_with("Content.work.damaged-")) << name;
    const std::string stamp = name.substr(std::string("Content.work.damaged-").size());
    EXPECT_EQ(stamp.size(), 15u) << stamp;  // 20260314-153012
    EXPECT_EQ(stamp.find_first_not_of("0123456789-"), std::string::npos) << stamp;
    EXPECT_EQ(snapshot(aside), work_before);
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_EQ(snapshot(target()), before);
    EXPECT_EQ(snapshot(sandbox.path() / "Precious"), precious);
    EXPECT_TRUE(platform::StagedChange::begin(target(), work()));
  }
}

// "Cannot look" is never "nothing there": a move whose entry cannot be looked at (here a name
// longer than any system allows) stops the start that finishes the change, with the reason,
// going either way, and the journal stays for the next try.
TEST_F(StagedChangeTest, AnEntryThatCannotBeLookedAtStopsTheRecoveryAndKeepsTheJournal) {
  const std::string too_long(300, 'x');
  for (const bool undoing : {false, true}) {
    SCOPED_TRACE(undoing ? "being undone" : "being carried out");
    fs::remove_all(sandbox.path());
    fs::create_directories(sandbox.path());
    make_target();
    sandbox.write("Content.work/staging/ModB/mod.toml", "name = \"B\"\n");
    fs::create_directories(work() / "staging" / "ModA");
    fs::create_directories(work() / "aside");
    const std::string journal = "staged change 1\nnew\t0\tModA/" + too_long + "\nnew\t0\tModB\n";
    sandbox.write("Content.work/journal", journal);
    if (undoing) sandbox.write("Content.work/undoing", "");
    const auto before = snapshot(target());

    for (int attempt = 0; attempt < 2; ++attempt) {
      auto finished = platform::finish_interrupted_change(target(), work());
      ASSERT_FALSE(finished);
      EXPECT_TRUE(finished.reason().starts_with("cannot look at ")) << finished.reason();
      EXPECT_NE(finished.reason().find(too_long), std::string::npos) << finished.reason();
      EXPECT_EQ(sandbox.read("Content.work/journal"), journal);
      EXPECT_EQ(fs::exists(work() / "undoing"), undoing);
      EXPECT_EQ(snapshot(target()), before);
    }
    EXPECT_FALSE(platform::StagedChange::begin(target(), work()));
  }
}

#ifndef _WIN32
// A staged name that a start after a kill would refuse to read back: the change is refused
// before the journal is written, so it can never be left half done with a journal no one takes.
TEST_F(StagedChangeTest, APlanThatWouldNotReadBackIsRefusedBeforeAnythingMoves) {
  make_target();
  const auto before = snapshot(target());
  auto change = platform::StagedChange::begin(target(), work());
  ASSERT_TRUE(change);
  sandbox.write("Content.work/staging/C:drive/file.txt", "x");

  const platform::Status committed = change->commit(platform::Clashes::replace);

  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.reason(),
            "the change cannot be journaled: move 1: \"C:drive\" is not a plain path below "
            "the target");
  EXPECT_EQ(snapshot(target()), before);
  EXPECT_FALSE(fs::exists(work()));
}
#endif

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
