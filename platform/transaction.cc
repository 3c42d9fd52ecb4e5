// Staged changes of a folder tree with a journal: the plan is written once the new entries are
// all staged, and every step it lists can be told done or not done from what is on disk, so a
// change has one way forward (complete) and one way back (roll_back), each a few idempotent
// moves, used alike by the run that makes the change and by the start that finishes it after a
// kill. The work folder holds "staging" (the new entries), "aside" (the entries they replace),
// "journal" (the plan) and, once a change is being undone, the marker "undoing". The marker is
// written, flushed to disk, before the first step back, and outlives the journal: the clean-up
// removes the journal first, so no kill can leave a journal without the way it was going.
#include "platform/transaction.h"

#include <cstdint>
#include <ctime>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/transaction_journal.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::string_view STAGING_NAME = "staging";
constexpr std::string_view ASIDE_NAME = "aside";
constexpr std::string_view JOURNAL_NAME = "journal";
constexpr std::string_view UNDOING_NAME = "undoing";

using Move = PlannedMove;

struct Places {
  fs::path target, work, staging, aside, journal, undoing;
  // Folders of the target found sound on the way to a move's place (see check_way), by their
  // path relative to the target. Moves never create or remove a folder that another move's way
  // goes through, so what was found sound stays so for the whole change.
  mutable std::unordered_set<std::string> sound_folders;

  Places(fs::path target_folder, fs::path work_folder)
      : target(std::move(target_folder)),
        work(std::move(work_folder)),
        staging(work / to_path(STAGING_NAME)),
        aside(work / to_path(ASIDE_NAME)),
        journal(work / to_path(JOURNAL_NAME)),
        undoing(work / to_path(UNDOING_NAME)) {}

  fs::path in_target(const Move& move) const { return target / to_path(move.path); }
  fs::path in_staging(const Move& move) const { return staging / to_path(move.path); }
  fs::path set_aside(const Move& move) const { return aside / std::to_string(move.number); }
  // Where a file of the target that a running program holds goes (see carry_out); it is the
  // same file as the one set aside, and goes with the work folder.
  fs::path held_aside(const Move& move) const {
    return aside / (std::to_string(move.number) + ".held");
  }
  // Where undoing puts the new entry it takes out, before the old one goes back.
  fs::path taken_out(const Move& move) const {
    return aside / (std::to_string(move.number) + ".new");
  }
};

// What stands at `path`; fails naming it when that cannot be told.
Result<EntryKind> look(const fs::path& path) {
  auto kind = examine_entry(path);
  if (!kind) return Failure{"cannot look at " + to_utf8(path) + ": " + kind.reason()};
  return kind;
}

void step() {
  if (before_each_change_step) before_each_change_step();
}

Status remove_entry(const fs::path& path) {
  step();
  return remove_tree(path);
}

// What a rename does to an entry that stands at its destination.
enum class AtDestination {
  refuse,   // nothing may stand there
  replace,  // a file there is replaced in the same step: the path names the old file or the
            // new one, never nothing (fails on Windows where that file is a running program)
};

// Renames `from` to `to`; a link is moved itself.
Status rename_entry(const fs::path& from, const fs::path& to, AtDestination at_destination) {
  step();
#ifdef _WIN32
  const DWORD flags = MOVEFILE_WRITE_THROUGH |
                      (at_destination == AtDestination::replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
    return Failure{std::system_category().message(static_cast<int>(GetLastError()))};
  }
#else
  if (at_destination == AtDestination::refuse) {
    auto standing = look(to);
    if (!standing) return Failure{standing.reason()};
    if (*standing != EntryKind::missing) {
      return Failure{std::make_error_code(std::errc::file_exists).message()};
    }
  }
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return Failure{error.message()};
#endif
  return success();
}

Status move_entry(const fs::path& from, const fs::path& to) {
  return rename_entry(from, to, AtDestination::refuse);
}

Status replace_entry(const fs::path& from, const fs::path& to) {
  return rename_entry(from, to, AtDestination::replace);
}

// Gives the file at `to` a second name `link`, on the same volume; fails where the file system
// has no hard links (FAT, exFAT).
Status link_entry(const fs::path& to, const fs::path& link) {
  step();
#ifdef _WIN32
  if (!CreateHardLinkW(link.c_str(), to.c_str(), nullptr)) {
    return Failure{std::system_category().message(static_cast<int>(GetLastError()))};
  }
#else
  std::error_code error;
  fs::create_hard_link(to, link, error);
  if (error) return Failure{error.message()};
#endif
  return success();
}

// --- Planning: the staged tree against the target, parents before their contents.

std::string child_path(const std::string& parent, const fs::path& name) {
  const std::string text = to_utf8(name);
  return parent.empty() ? text : parent + "/" + text;
}

Status plan_folder(const Places& places, const std::string& relative, Clashes clashes,
                   std::vector<Move>& moves) {
  const fs::path staged = relative.empty() ? places.staging : places.staging / to_path(relative);
  std::error_code error;
  fs::directory_iterator entries(staged, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string path = child_path(relative, entries->path().filename());
    const auto staged_kind = look(entries->path());
    if (!staged_kind) return Failure{staged_kind.reason()};
    const auto target_kind = look(places.target / to_path(path));
    if (!target_kind) return Failure{target_kind.reason()};
    if (*target_kind == EntryKind::missing) {
      moves.push_back({false, 0, path});
      continue;
    }
    if (*staged_kind == EntryKind::folder && *target_kind == EntryKind::folder) {
      if (auto planned = plan_folder(places, path, clashes, moves); !planned) return planned;
      continue;
    }
    // A link is never moved aside either: Windows emulations (Wine) move what it points to.
    if (*target_kind == EntryKind::link) {
      return Failure{path + ": a link stands there, and links are never followed or moved"};
    }
    if (clashes == Clashes::refuse) {
      if (*staged_kind == EntryKind::folder) {
        return Failure{path + " is a file where a folder goes"};
      }
      if (*target_kind == EntryKind::folder) {
        return Failure{path + ": a folder stands where a file goes"};
      }
    }
    moves.push_back({true, moves.size(), path});
  }
  if (error) return Failure{"cannot list " + to_utf8(staged) + ": " + error.message()};
  return success();
}

// --- The moves. Each can be repeated after a kill at any point and ends in the same state.

// How one move of the plan ended.
enum class Outcome {
  done,        // carried out (or undone), now or before
  skipped,     // its place changed since the plan was made; left as it was found
  refused,     // an entry could not be moved or removed
  unexamined,  // an entry could not be looked at, so it cannot be told what was done
};

struct StepResult {
  Outcome outcome = Outcome::done;
  std::string reason;  // what happened, for all but done

  bool ok() const { return outcome == Outcome::done; }
};

StepResult done() {
  return {};
}
StepResult skipped(std::string reason) {
  return {Outcome::skipped, std::move(reason)};
}
StepResult refused(std::string reason) {
  return {Outcome::refused, std::move(reason)};
}
StepResult unexamined(const Failure& failure) {
  return {Outcome::unexamined, failure.reason};
}

// Looks at `path` into `kind`, or returns from the move as unexamined.
#define LOOK_OR_RETURN(kind, path)                                 \
  const auto kind##_looked = look(path);                           \
  if (!kind##_looked) return unexamined({kind##_looked.reason()}); \
  const EntryKind kind = *kind##_looked

// Whether the way to the move's place stands as the plan found it: the target, and below it
// real folders, never a link (which could lead anywhere) nor a file. done when it does,
// skipped when a folder on the way is gone or was replaced since.
StepResult check_way(const Places& places, const Move& move, const std::string& doing) {
  std::string folder;  // "" for the target itself, which may be a link the player made
  if (!places.sound_folders.contains(folder)) {
    LOOK_OR_RETURN(root, places.target);
    if (root != EntryKind::folder && root != EntryKind::link) {
      return skipped(doing + ": " + to_utf8(places.target) + " is gone");
    }
    places.sound_folders.insert(folder);
  }
  for (std::size_t slash = move.path.find('/'); slash != std::string::npos;
       slash = move.path.find('/', slash + 1)) {
    folder = move.path.substr(0, slash);
    if (places.sound_folders.contains(folder)) continue;
    LOOK_OR_RETURN(kind, places.target / to_path(folder));
    if (kind != EntryKind::folder) return skipped(doing + ": its folder " + folder + " is gone");
    places.sound_folders.insert(folder);
  }
  return done();
}

// Puts the staged entry in place, keeping what stands there aside. A file that replaces a file
// never leaves its path empty, so a kill cannot leave the program folder without its programs:
// the old file gets a second name aside (a hard link) and the new one is renamed over it. Where
// that cannot be done (no hard links; a running program on Windows, which can be renamed but
// not replaced), what stands there is renamed aside first and the new entry into its place.
// Whatever the player removed or put in place since the plan was made is left as it is.
StepResult carry_out(const Places& places, const Move& move) {
  const fs::path staged = places.in_staging(move);
  LOOK_OR_RETURN(staged_kind, staged);
  if (staged_kind == EntryKind::missing) return done();  // done before
  const std::string placing = "cannot move the new " + move.path + " into place";
  if (auto way = check_way(places, move, placing); !way.ok()) return way;
  const fs::path target = places.in_target(move);
  LOOK_OR_RETURN(standing, target);
  if (!move.replaces) {
    if (standing != EntryKind::missing) return skipped(placing + ": something else stands there");
  } else {
    const fs::path aside = places.set_aside(move);
    LOOK_OR_RETURN(aside_kind, aside);
    bool in_place = standing != EntryKind::missing;
    if (aside_kind == EntryKind::missing) {
      // Nothing set aside yet, so what stands there is what the plan found, unless the player
      // changed it since: an entry removed is not brought back, a link is never moved.
      if (standing == EntryKind::missing) {
        return skipped(placing + ": the entry it replaces is gone");
      }
      if (standing == EntryKind::link) return skipped(placing + ": a link stands there");
      const bool linked = standing == EntryKind::file && staged_kind == EntryKind::file &&
                          link_entry(target, aside);
      if (!linked) {
        if (auto moved = move_entry(target, aside); !moved) {
          return refused("cannot move " + to_utf8(target) + " aside: " + moved.reason());
        }
        in_place = false;
      }
    }
    if (in_place) {
      // The file stands in place with a second name aside.
      if (replace_entry(staged, target)) return done();
      if (auto moved = move_entry(target, places.held_aside(move)); !moved) {
        return refused("cannot move " + to_utf8(target) + " aside: " + moved.reason());
      }
    }
  }
  if (auto moved = move_entry(staged, target); !moved) {
    return refused(placing + ": " + moved.reason());
  }
  return done();
}

// Takes the staged entry out again and puts back what stood there. What the player removed
// since is not put back, and nothing is reached through a folder that was replaced.
StepResult undo(const Places& places, const Move& move) {
  const fs::path staged = places.in_staging(move);
  const fs::path target = places.in_target(move);
  const fs::path aside = places.set_aside(move);
  LOOK_OR_RETURN(staged_kind, staged);
  const bool placed = staged_kind == EntryKind::missing;
  const std::string putting_back = "cannot put " + move.path + " back";
  if (!move.replaces) {
    if (!placed) return done();
    // A new entry whose folder is gone went with it.
    const StepResult way = check_way(places, move, "");
    if (way.outcome == Outcome::skipped) return done();
    if (!way.ok()) return way;
    if (auto removed = remove_entry(target); !removed) {
      return refused("cannot remove the new " + to_utf8(target) + ": " + removed.reason());
    }
    return done();
  }
  LOOK_OR_RETURN(aside_kind, aside);
  if (aside_kind == EntryKind::missing) return done();  // never set aside, or back already
  if (auto way = check_way(places, move, putting_back); !way.ok()) return way;
  LOOK_OR_RETURN(standing, target);
  if (!placed) {
    if (standing != EntryKind::missing) {
      // The old file is still in place; aside is only its second name.
      if (auto removed = remove_entry(aside); !removed) {
        return refused("cannot remove " + to_utf8(aside) + ": " + removed.reason());
      }
      return done();
    }
  } else if (standing != EntryKind::missing) {
    if (standing == EntryKind::file && aside_kind == EntryKind::file &&
        replace_entry(aside, target)) {
      return done();
    }
    if (auto moved = move_entry(target, places.taken_out(move)); !moved) {
      return refused("cannot take the new " + to_utf8(target) + " out: " + moved.reason());
    }
  } else {
    // The new entry is gone from its place: taken out by an earlier try, or removed by the
    // player, who then does not get the old one back either.
    LOOK_OR_RETURN(taken, places.taken_out(move));
    if (taken == EntryKind::missing) return skipped(putting_back + ": it was removed since");
  }
  if (auto moved = move_entry(aside, target); !moved) {
    return refused(putting_back + ": " + moved.reason());
  }
  return done();
}

#undef LOOK_OR_RETURN

// Removes the work folder once the change has ended either way: the journal first, so that a
// kill during the clean-up leaves only leftovers, which the next start removes.
Status clean_up(const Places& places) {
  if (auto removed = remove_entry(places.journal); !removed) return removed;
  return remove_entry(places.work);
}

// Carries the plan out, then cleans up. A move whose place changed since the plan was made is
// named in `skipped` where that is given, and otherwise stops the change like a failure. Returns
// done, or the move that stopped it.
StepResult complete(const Places& places, const std::vector<Move>& moves,
                    std::vector<std::string>* skipped) {
  for (const Move& move : moves) {
    StepResult result = carry_out(places, move);
    if (result.outcome == Outcome::skipped && skipped != nullptr) {
      skipped->push_back(move.path);
    } else if (!result.ok()) {
      return result;
    }
  }
  (void)clean_up(places);  // what cannot be removed now is removed at the next start
  return done();
}

// Undoes the plan, last move first, then cleans up. The marker is on disk before the first step
// back, so from then on no start can take the change for one being carried out. Every move is
// undone that can be; the first failure is returned, and the journal stays for another try.
Status roll_back(const Places& places, const std::vector<Move>& moves,
                 std::vector<std::string>& skipped) {
  auto marked = look(places.undoing);
  if (!marked) return Failure{marked.reason()};
  if (*marked == EntryKind::missing) {
    step();
    if (auto written = write_file(places.undoing, ""); !written) {
      return Failure{"cannot mark the change as being undone: " + written.reason()};
    }
  }
  Status outcome = success();
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    const StepResult result = undo(places, *move);
    if (result.outcome == Outcome::skipped) {
      skipped.push_back(move->path);
    } else if (!result.ok() && outcome) {
      outcome = Failure{result.reason};
    }
  }
  if (outcome) (void)clean_up(places);
  return outcome;
}

// The local date and time as "20260314-153012", for names.
std::string date_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return std::string(text, length);
}

// Renames the work folder of a change whose journal is damaged beside itself, as
// "<name>.damaged-<date-time>": nothing in it is acted on or deleted, and the next change can
// begin at once.
Result<FinishedChange> set_aside_damaged(const Places& places, const std::string& damage) {
  const std::string name = to_utf8(places.work.filename()) + ".damaged-" + date_time_stamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const fs::path renamed = places.work.parent_path() /
                             to_path(attempt == 1 ? name : name + "-" + std::to_string(attempt));
    auto standing = look(renamed);
    if (!standing) return Failure{standing.reason()};
    if (*standing != EntryKind::missing) continue;
    if (auto moved = move_entry(places.work, renamed); !moved) {
      return Failure{to_utf8(places.journal) + ": " + damage +
                     ", and the folder cannot be renamed to " + to_utf8(renamed) + ": " +
                     moved.reason()};
    }
    FinishedChange finished;
    finished.ending = Ending::set_aside;
    finished.set_aside_as = renamed;
    finished.damage = damage;
    return finished;
  }
  return Failure{to_utf8(places.journal) + ": " + damage + ", and no free name is left beside it"};
}

// The plan in the work folder's journal, whose entry is of `journal_kind`; a failure when it
// cannot be read; nullopt with `damage` set when what is there is not what this program writes.
Result<std::optional<std::vector<Move>>> read_journal(const Places& places, EntryKind journal_kind,
                                                      std::string& damage) {
  using Plan = std::optional<std::vector<Move>>;
  if (journal_kind != EntryKind::file) {
    damage = "the journal is not a file";
    return Plan{};
  }
  for (const fs::path& folder : {places.staging, places.aside}) {
    const auto kind = look(folder);
    if (!kind) return Failure{kind.reason()};
    if (*kind != EntryKind::folder && *kind != EntryKind::missing) {
      damage = to_utf8(folder.filename()) + " is not a folder";
      return Plan{};
    }
  }
  std::error_code error;
  const std::uintmax_t size = fs::file_size(places.journal, error);
  if (error) return Failure{"cannot look at " + to_utf8(places.journal) + ": " + error.message()};
  if (size > MAX_JOURNAL_BYTES) {
    damage = "the journal is damaged: it is too large";
    return Plan{};
  }
  auto text = read_file(places.journal, MAX_JOURNAL_BYTES);
  if (!text) return Failure{"cannot read " + to_utf8(places.journal) + ": " + text.reason()};
  auto moves = parse_journal(*text);
  if (!moves) {
    damage = moves.reason();
    return Plan{};
  }
  return Plan{std::move(*moves)};
}

}  // namespace

StagedChange::StagedChange(fs::path target, fs::path work_folder)
    : target_(std::move(target)),
      work_(std::move(work_folder)),
      staging_(work_ / to_path(STAGING_NAME)) {}

Result<StagedChange> StagedChange::begin(fs::path target, fs::path work_folder) {
  StagedChange change(std::move(target), std::move(work_folder));
  const Places places(change.target_, change.work_);
  const auto journal = look(places.journal);
  if (!journal) return Failure{journal.reason()};
  if (*journal != EntryKind::missing) {
    return Failure{"an unfinished change is waiting in " + to_utf8(change.work_)};
  }
  if (auto removed = remove_tree(change.work_); !removed) {
    return Failure{"cannot clear " + to_utf8(change.work_) + ": " + removed.reason()};
  }
  std::error_code error;
  fs::create_directory(change.work_, error);
  if (!error) fs::create_directory(change.staging_, error);
  if (error) return Failure{"cannot create " + to_utf8(change.staging_) + ": " + error.message()};
  return change;
}

Status StagedChange::commit(Clashes clashes) {
  const Places places(target_, work_);
  std::vector<Move> moves;
  if (auto planned = plan_folder(places, "", clashes, moves); !planned) {
    abandon();
    return planned;
  }
  // What is written is what a start after a kill will accept.
  if (auto checked = check_moves(moves); !checked) {
    abandon();
    return Failure{"the change cannot be journaled: " + checked.reason()};
  }
  std::error_code error;
  fs::create_directory(places.aside, error);
  if (error) {
    abandon();
    return Failure{"cannot create " + to_utf8(places.aside) + ": " + error.message()};
  }
  // The journal appears whole (written aside, flushed and renamed), and only once everything is
  // staged: from then on the change is decided.
  step();
  if (auto written = write_file(places.journal, journal_text(moves)); !written) {
    abandon();
    return Failure{"cannot write the journal: " + written.reason()};
  }
  const StepResult completed = complete(places, moves, nullptr);
  if (completed.ok()) return success();
  std::vector<std::string> ignored;  // a failed change is reported as such
  if (auto undone = roll_back(places, moves, ignored); !undone) {
    return Failure{completed.reason + "; undoing the change failed too: " + undone.reason()};
  }
  return Failure{completed.reason};
}

void StagedChange::abandon() {
  const auto journal = examine_entry(work_ / to_path(JOURNAL_NAME));
  if (journal && *journal == EntryKind::missing) (void)remove_entry(work_);
}

Result<std::optional<FinishedChange>> finish_interrupted_change(const fs::path& target,
                                                                const fs::path& work_folder) {
  using Finished = std::optional<FinishedChange>;
  const Places places(target, work_folder);
  const auto work_kind = look(work_folder);
  if (!work_kind) return Failure{work_kind.reason()};
  if (*work_kind == EntryKind::missing) return Finished{};
  const auto journal_kind = *work_kind == EntryKind::folder ? look(places.journal)
                                                            : Result<EntryKind>(EntryKind::missing);
  if (!journal_kind) return Failure{journal_kind.reason()};
  if (*journal_kind == EntryKind::missing) {
    // Killed while staging, or while cleaning up after the change ended: the target is done with.
    // (A link in the work folder's place is removed itself, never what it points to.)
    if (auto removed = remove_entry(work_folder); !removed) return Failure{removed.reason()};
    return Finished{};
  }

  std::string damage;
  auto read = read_journal(places, *journal_kind, damage);
  if (!read) return Failure{read.reason()};
  if (!*read) {
    auto set_aside = set_aside_damaged(places, damage);
    if (!set_aside) return Failure{set_aside.reason()};
    return Finished{std::move(*set_aside)};
  }
  const std::vector<Move>& moves = **read;

  FinishedChange finished;
  finished.entries = moves.size();
  const auto undoing = look(places.undoing);
  if (!undoing) return Failure{undoing.reason()};
  if (*undoing == EntryKind::missing) {
    const StepResult completed = complete(places, moves, &finished.skipped);
    if (completed.ok()) return Finished{std::move(finished)};
    // What cannot be told stays for the next start; what stops the change now would stop it on
    // every later try: it is undone instead.
    if (completed.outcome == Outcome::unexamined) return Failure{completed.reason};
    finished.skipped.clear();
    finished.ending = Ending::undone;
    if (auto undone = roll_back(places, moves, finished.skipped); !undone) {
      return Failure{completed.reason + "; undoing the change failed too: " + undone.reason()};
    }
    return Finished{std::move(finished)};
  }
  finished.ending = Ending::undone;
  if (auto undone = roll_back(places, moves, finished.skipped); !undone) {
    return Failure{undone.reason()};
  }
  return Finished{std::move(finished)};
}

}  // namespace platform
