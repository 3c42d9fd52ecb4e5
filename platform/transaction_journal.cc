// The journal as text, written and read back by the same rules. Reading is strict: a line that
// this program would not have written makes the whole journal damaged, since acting on part of a
// plan, or on a path that points elsewhere, could only make things worse.
#include "platform/transaction_journal.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/zip_member_names.h"

namespace platform {
namespace {

constexpr std::string_view JOURNAL_HEADER = "staged change 1";
// More moves than any archive within the size limits can bring; keeps the numbers' arithmetic
// far from overflowing.
constexpr std::size_t MAX_NUMBER = 100'000'000;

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

// The text of an escaped path; nullopt unless it is exactly what escaped() writes.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t' || text[i] == '\r') return std::nullopt;  // written escaped, always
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

// The parts of a move's path; empty when it has an empty part (a root, a doubled or trailing
// '/') or a part this system would not keep as it is.
std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    std::string part(path.substr(start, end - start));
    if (!is_kept_name(part, NATIVE_NAME_RULES)) return {};
    parts.push_back(std::move(part));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool is_drive(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

struct BrokenRule {
  std::size_t index;  // of the move
  std::string reason;
};

std::optional<BrokenRule> first_broken_rule(const std::vector<PlannedMove>& moves) {
  std::vector<std::vector<std::string>> parts(moves.size());
  std::unordered_set<std::string> keys;
  std::unordered_set<std::size_t> numbers;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const PlannedMove& move = moves[i];
    parts[i] = path_parts(move.path);
    // A drive letter means nothing on POSIX systems, but no plan ever starts with one.
    if (parts[i].empty() || is_drive(parts[i].front())) {
      return BrokenRule{i, "\"" + move.path + "\" is not a plain path below the target"};
    }
    if (!keys.insert(same_file_key(parts[i], NATIVE_NAME_RULES)).second) {
      return BrokenRule{i, "\"" + move.path + "\" is named by an earlier move too"};
    }
    if (!move.replaces && move.number != 0) {
      return BrokenRule{i, "a new entry has the number " + std::to_string(move.number)};
    }
    if (move.replaces && (move.number >= moves.size() || !numbers.insert(move.number).second)) {
      return BrokenRule{
          i, "the number " + std::to_string(move.number) + " is out of range or not unique"};
    }
  }
  // A move inside the entry of another would be carried out twice, or through the other.
  for (std::size_t i = 0; i < moves.size(); ++i) {
    for (std::size_t count = 1; count < parts[i].size(); ++count) {
      const std::vector<std::string> folder(parts[i].begin(), parts[i].begin() + count);
      if (keys.contains(same_file_key(folder, NATIVE_NAME_RULES))) {
        return BrokenRule{i, "\"" + moves[i].path + "\" lies inside the entry of another move"};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string journal_text(const std::vector<PlannedMove>& moves) {
  std::string text(JOURNAL_HEADER);
  text += '\n';
  for (const PlannedMove& move : moves) {
    text += move.replaces ? "replace\t" : "new\t";
    text += std::to_string(move.number) + '\t' + escaped(move.path) + '\n';
  }
  return text;
}

Result<std::vector<PlannedMove>> parse_journal(std::string_view text) {
  const auto damaged = [](std::size_t line, const std::string& reason) {
    return Failure{"the journal is damaged: line " + std::to_string(line) + ": " + reason};
  };
  if (text.size() > MAX_JOURNAL_BYTES) return Failure{"the journal is damaged: it is too large"};
  std::vector<PlannedMove> moves;
  std::size_t start = 0;
  std::size_t line_number = 0;
  while (start < text.size()) {
    ++line_number;
    const std::size_t end = text.find('\n', start);
    // Written whole, so never cut short.
    if (end == std::string_view::npos) return damaged(line_number, "it is cut short");
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line_number == 1) {
      if (line != JOURNAL_HEADER) return damaged(1, "not the journal's first line");
      continue;
    }
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) return damaged(line_number, "not a move");
    PlannedMove move;
    const std::string_view kind = line.substr(0, first);
    if (kind != "new" && kind != "replace") return damaged(line_number, "not a move");
    move.replaces = kind == "replace";
    const std::string_view number = line.substr(first + 1, second - first - 1);
    if (number.empty() || (number.size() > 1 && number[0] == '0')) {
      return damaged(line_number, "not a number");
    }
    for (const char digit : number) {
      if (digit < '0' || digit > '9') return damaged(line_number, "not a number");
      move.number = move.number * 10 + static_cast<std::size_t>(digit - '0');
      if (move.number > MAX_NUMBER) return damaged(line_number, "the number is out of range");
    }
    auto path = unescaped(line.substr(second + 1));
    if (!path) return damaged(line_number, "the path's escapes are not valid");
    move.path = std::move(*path);
    moves.push_back(std::move(move));
  }
  if (line_number == 0) return damaged(1, "the journal is empty");
  if (const auto broken = first_broken_rule(moves))
    return damaged(broken->index + 2, broken->reason);
  return moves;
}

Status check_moves(const std::vector<PlannedMove>& moves) {
  if (const auto broken = first_broken_rule(moves)) {
    return Failure{"move " + std::to_string(broken->index + 1) + ": " + broken->reason};
  }
  return success();
}

}  // namespace platform
