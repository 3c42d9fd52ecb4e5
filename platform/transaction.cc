// Staged changes of a folder tree with a journal: the plan is written once the new entries are
// all staged, and every step it lists can be told done or not done from what is on disk, so
// carrying the plan out, undoing it and finishing it after a kill are the same few idempotent
// moves. The work folder holds "staging" (the new entries), "aside" (the entries they replace),
// "journal" (the plan) and, once decided, a marker saying which way it ends.
#include "platform/transaction.h"

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/entries.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::string_view STAGING_NAME = "staging";
constexpr std::string_view ASIDE_NAME = "aside";
constexpr std::string_view JOURNAL_NAME = "journal";
constexpr std::string_view COMMITTED_NAME = "committed";
constexpr std::string_view UNDOING_NAME = "undoing";
constexpr std::string_view JOURNAL_HEADER = "staged change 1";

// One move of the plan. The staged entry at staging/`path` takes the place of target/`path`;
// when something stood there, it is first moved to aside/`number`.
struct Move {
  bool replaces = false;
  std::size_t number = 0;
  std::string path;  // generic, relative to the target and to the staging folder
};

struct Places {
  fs::path target, work, staging, aside;

  Places(fs::path target_folder, fs::path work_folder)
      : target(std::move(target_folder)),
        work(std::move(work_folder)),
        staging(work / to_path(STAGING_NAME)),
        aside(work / to_path(ASIDE_NAME)) {}

  fs::path in_target(const Move& move) const { return target / to_path(move.path); }
  fs::path in_staging(const Move& move) const { return staging / to_path(move.path); }
  fs::path set_aside(const Move& move) const { return aside / std::to_string(move.number); }
  fs::path marker(std::string_view name) const { return work / to_path(name); }
};

bool present(const fs::path& path) {
  return entry_kind(path) != EntryKind::missing;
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
  if (at_destination == AtDestination::refuse && present(to)) {
    return Failure{std::make_error_code(std::errc::file_exists).message()};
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

// --- The journal: a header line, then one line per move: "new" or "replace", the aside number
// and the path, separated by tabs; tabs, line ends and backslashes in paths are escaped.

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string journal_text(const std::vector<Move>& moves) {
  std::string text(JOURNAL_HEADER);
  text += '\n';
  for (const Move& move : moves) {
    text += move.replaces ? "replace\t" : "new\t";
    text += std::to_string(move.number) + '\t' + escaped(move.path) + '\n';
  }
  return text;
}

Result<std::vector<Move>> parse_journal(std::string_view text) {
  const Failure damaged{"the journal is damaged"};
  std::vector<Move> moves;
  std::size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return damaged;  // written whole, so never cut short
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (header) {
      if (line != JOURNAL_HEADER) return damaged;
      header = false;
      continue;
    }
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return damaged;
    Move move;
    const std::string_view kind = line.substr(0, first);
    if (kind != "new" && kind != "replace") return damaged;
    move.replaces = kind == "replace";
    for (const char digit : line.substr(first + 1, second - first - 1)) {
      if (digit < '0' || digit > '9') return damaged;
      move.number = move.number * 10 + static_cast<std::size_t>(digit - '0');
    }
    auto path = unescaped(line.substr(second + 1));
    if (!path || path->empty()) return damaged;
    move.path = std::move(*path);
    moves.push_back(std::move(move));
  }
  if (header) return damaged;
  return moves;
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
    const EntryKind staged_kind = entry_kind(entries->path());
    const EntryKind target_kind = entry_kind(places.target / to_path(path));
    if (target_kind == EntryKind::missing) {
      moves.push_back({false, 0, path});
      continue;
    }
    if (staged_kind == EntryKind::folder && target_kind == EntryKind::folder) {
      if (auto planned = plan_folder(places, path, clashes, moves); !planned) return planned;
      continue;
    }
    // A link is never moved aside either: Windows emulations (Wine) move what it points to.
    if (target_kind == EntryKind::link) {
      return Failure{path + ": a link stands there, and links are never followed or moved"};
    }
    if (clashes == Clashes::refuse) {
      if (staged_kind == EntryKind::folder) return Failure{path + " is a file where a folder goes"};
      if (target_kind == EntryKind::folder) {
        return Failure{path + ": a folder stands where a file goes"};
      }
    }
    moves.push_back({true, moves.size(), path});
  }
  if (error) return Failure{"cannot list " + to_utf8(staged) + ": " + error.message()};
  return success();
}

// --- The moves. Each can be repeated after a kill at any point and ends in the same state.

// Where a file of the target that a running program holds goes (see carry_out); it is the
// same file as the one set aside, and goes with the work folder.
fs::path held_aside(const Places& places, const Move& move) {
  return places.aside / (std::to_string(move.number) + ".held");
}

// Puts the staged entry in place, keeping what stands there aside. A file that replaces a file
// never leaves its path empty, so a kill cannot leave the program folder without its programs:
// the old file gets a second name aside (a hard link) and the new one is renamed over it. Where
// that cannot be done (no hard links; a running program on Windows, which can be renamed but
// not replaced), what stands there is renamed aside first and the new entry into its place.
Status carry_out(const Places& places, const Move& move) {
  const fs::path staged = places.in_staging(move);
  if (!present(staged)) return success();  // done before
  const fs::path target = places.in_target(move);
  const fs::path aside = places.set_aside(move);
  if (move.replaces && !present(aside)) {
    const EntryKind standing = entry_kind(target);
    const bool linked = standing == EntryKind::file && entry_kind(staged) == EntryKind::file &&
                        link_entry(target, aside);
    if (standing != EntryKind::missing && !linked) {
      if (auto moved = move_entry(target, aside); !moved) {
        return Failure{"cannot move " + to_utf8(target) + " aside: " + moved.reason()};
      }
    }
  }
  if (move.replaces && present(target)) {
    // The file stands in place with a second name aside.
    if (replace_entry(staged, target)) return success();
    if (auto moved = move_entry(target, held_aside(places, move)); !moved) {
      return Failure{"cannot move " + to_utf8(target) + " aside: " + moved.reason()};
    }
  }
  if (auto moved = move_entry(staged, target); !moved) {
    return Failure{"cannot move the new " + move.path + " into place: " + moved.reason()};
  }
  return success();
}

// Takes the staged entry out again and puts back what stood there.
Status undo(const Places& places, const Move& move) {
  const fs::path staged = places.in_staging(move);
  const fs::path target = places.in_target(move);
  const bool placed = !present(staged);
  if (!move.replaces) {
    if (!placed) return success();
    if (auto removed = remove_entry(target); !removed) {
      return Failure{"cannot remove the new " + to_utf8(target) + ": " + removed.reason()};
    }
    return success();
  }
  const fs::path aside = places.set_aside(move);
  if (!present(aside)) return success();  // never set aside, or already back
  if (!placed && present(target)) {
    // The old file is still in place; aside is only its second name.
    if (auto removed = remove_entry(aside); !removed) {
      return Failure{"cannot remove " + to_utf8(aside) + ": " + removed.reason()};
    }
    return success();
  }
  if (placed && entry_kind(target) == EntryKind::file && entry_kind(aside) == EntryKind::file &&
      replace_entry(aside, target)) {
    return success();
  }
  if (placed) {
    if (auto removed = remove_entry(target); !removed) {
      return Failure{"cannot remove the new " + to_utf8(target) + ": " + removed.reason()};
    }
  }
  if (auto moved = move_entry(aside, target); !moved) {
    return Failure{"cannot put " + to_utf8(target) + " back: " + moved.reason()};
  }
  return success();
}

Status write_marker(const Places& places, std::string_view name) {
  step();
  return write_file(places.marker(name), "");
}

Status complete(const Places& places, const std::vector<Move>& moves) {
  for (const Move& move : moves) {
    if (auto done = carry_out(places, move); !done) return done;
  }
  if (auto marked = write_marker(places, COMMITTED_NAME); !marked) return marked;
  // Decided: what was set aside goes with the work folder. A failure here leaves only
  // leftovers, which the next start removes.
  (void)remove_entry(places.work);
  return success();
}

Status roll_back(const Places& places, const std::vector<Move>& moves) {
  if (auto marked = write_marker(places, UNDOING_NAME); !marked) return marked;
  Status outcome = success();
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    if (auto undone = undo(places, *move); !undone && outcome) outcome = undone;
  }
  if (outcome) (void)remove_entry(places.work);  // otherwise the journal stays for another try
  return outcome;
}

}  // namespace

StagedChange::StagedChange(fs::path target, fs::path work_folder)
    : target_(std::move(target)),
      work_(std::move(work_folder)),
      staging_(work_ / to_path(STAGING_NAME)) {}

Result<StagedChange> StagedChange::begin(fs::path target, fs::path work_folder) {
  StagedChange change(std::move(target), std::move(work_folder));
  if (present(change.work_ / to_path(JOURNAL_NAME))) {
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
  std::error_code error;
  fs::create_directory(places.aside, error);
  if (error) {
    abandon();
    return Failure{"cannot create " + to_utf8(places.aside) + ": " + error.message()};
  }
  // The journal appears whole (written aside and renamed), and only once everything is staged.
  step();
  if (auto written = write_file(work_ / to_path(JOURNAL_NAME), journal_text(moves)); !written) {
    abandon();
    return Failure{"cannot write the journal: " + written.reason()};
  }
  for (const Move& move : moves) {
    if (auto done = carry_out(places, move); !done) {
      if (auto undone = roll_back(places, moves); !undone) {
        return Failure{done.reason() + "; undoing the change failed too: " + undone.reason()};
      }
      return done;
    }
  }
  if (auto marked = write_marker(places, COMMITTED_NAME); !marked) {
    // Not decided yet: the next start would finish it, but the caller was told it failed.
    if (auto undone = roll_back(places, moves); !undone) {
      return Failure{marked.reason() + "; undoing the change failed too: " + undone.reason()};
    }
    return marked;
  }
  (void)remove_entry(work_);
  return success();
}

void StagedChange::abandon() {
  if (!present(work_ / to_path(JOURNAL_NAME))) (void)remove_entry(work_);
}

Result<std::optional<FinishedChange>> finish_interrupted_change(const fs::path& target,
                                                                const fs::path& work_folder) {
  const Places places(target, work_folder);
  if (!present(work_folder)) return std::optional<FinishedChange>{};
  const fs::path journal = work_folder / to_path(JOURNAL_NAME);
  if (!present(journal)) {
    // Killed while staging: the target was never touched.
    if (auto removed = remove_entry(work_folder); !removed) return Failure{removed.reason()};
    return std::optional<FinishedChange>{};
  }
  auto text = read_file(journal);
  if (!text) return Failure{"cannot read " + to_utf8(journal) + ": " + text.reason()};
  auto moves = parse_journal(*text);
  if (!moves) return Failure{to_utf8(journal) + ": " + moves.reason()};

  FinishedChange finished{.completed = true, .entries = moves->size()};
  if (present(places.marker(COMMITTED_NAME))) {
    (void)remove_entry(work_folder);
    return std::optional<FinishedChange>{finished};
  }
  if (present(places.marker(UNDOING_NAME))) {
    finished.completed = false;
    if (auto undone = roll_back(places, *moves); !undone) return Failure{undone.reason()};
    return std::optional<FinishedChange>{finished};
  }
  if (auto done = complete(places, *moves); !done) {
    // What stops the change now would stop it on every later try: undo it instead.
    finished.completed = false;
    if (auto undone = roll_back(places, *moves); !undone) {
      return Failure{done.reason() + "; undoing the change failed too: " + undone.reason()};
    }
  }
  return std::optional<FinishedChange>{finished};
}

}  // namespace platform
