// The path prompt of path setup. A typed path is taken exactly as typed: no trimming and no
// removal of quotes, so a quoted path does not exist; it must exist (a broken link does not),
// and hold one of the required files, before it is returned in its absolute, normal form.
#include "manager/shell/path_entry.h"

#include <system_error>

#include "manager/console/ask.h"
#include "manager/console/ledger.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

// True when something exists at `path`; links are followed, and any failure to look counts
// as nothing there.
bool something_exists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status);
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

fs::path absolute_normal(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::absolute(path, error);
  if (error) result = path;  // the working folder is gone: keep the path as it is
  result = result.lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  result.make_preferred();
  return result;
}

std::optional<fs::path> check_entered_path(
    Ledger& ledger, std::string_view typed,
    const std::optional<std::vector<std::string>>& required_exes) {
  const fs::path path = platform::to_path(typed);
  if (!something_exists(path)) {
    ledger.error("Path does not exist.");
    return std::nullopt;
  }
  if (required_exes) {
    bool found = false;
    for (const auto& name : *required_exes) {
      if (platform::is_file(path / platform::to_path(name))) {
        found = true;
        break;
      }
    }
    if (!found) {
      ledger.error("Path missing required file(s): " + joined(*required_exes));
      return std::nullopt;
    }
  }
  return absolute_normal(path);
}

std::optional<fs::path> ask_for_path(Ledger& ledger, std::string_view /*name*/,
                                     std::string_view prompt,
                                     const std::optional<std::vector<std::string>>& required_exes) {
  const std::string question = std::string(prompt) + " ";
  while (true) {
    const std::string typed = ask(question);
    if (platform::to_lower(typed) == "cancel") return std::nullopt;
    if (auto path = check_entered_path(ledger, typed, required_exes)) return path;
  }
}

}  // namespace ferrowind
