// Changing a TOML document's text in place: values set, added or removed, and lines that keep it
// from parsing turned into comments, while every other byte (comments, keys and tables the
// program does not know, the layout, the line ends) stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/toml.h"

namespace platform {

// One change to a document: `key` of `table`, a top-level table opened by a header such as
// [paths] (empty for the top level itself).
struct TomlEdit {
  enum class Kind { set, remove, comment_out };
  std::string table;
  std::string key;
  Kind kind = Kind::set;
  TomlValue value{};  // for `set`: a string, an integer, a boolean or an array of those
};

// `text` with the edits made in place, in order. A value that is there is replaced where it
// stands; a key that is not there is added on a line of its own below its table's header (a
// missing table is added at the end); a removed key loses its lines, and an entry commented out
// gets "# " before each of its lines. Removing or commenting out what is not there changes
// nothing. New lines take the text's line end (the platform's when it has none). Each edit is
// checked by reading the result again, which must hold exactly the document before with that one
// change. Fails with the reason when the text is not TOML or an edit cannot be made in place (a
// table written inline or by dotted keys, an entry sharing its line with other text).
Result<std::string> edit_toml(std::string_view text, const std::vector<TomlEdit>& edits);

// A line turned into a comment, and the parser's reason for it.
struct CommentedLine {
  std::uint32_t line = 0;
  std::string reason;
};

// `text` with each line that keeps it from parsing as TOML turned into a comment ("# " before
// it), one at a time until it parses; those lines are appended to `commented`. Fails with the
// parser's reason when that does not cure it: the failure is reported on an empty line or one
// that is a comment already (a string or an array left open to the end, bytes that are not
// UTF-8).
Result<std::string> comment_out_broken_lines(std::string_view text,
                                             std::vector<CommentedLine>& commented);

}  // namespace platform
