// Where the mods live: every operation on installed mods starts from the Content folder, and
// those that only read it give up with the same line when it is not there.
#include "manager/mods/content_folder.h"

#include <system_error>

#include "manager/shell/ledger.h"
#include "manager/shell/program.h"
#include "platform/paths.h"

namespace ferrowind {

std::filesystem::path content_folder(const std::string& game_path) {
  return platform::to_path(game_path) / platform::to_path(CONTENT_FOLDER_NAME);
}

std::optional<std::filesystem::path> existing_content_folder(Ledger& ledger,
                                                             const std::string& game_path) {
  std::filesystem::path content = content_folder(game_path);
  std::error_code error;
  if (!std::filesystem::is_directory(content, error)) {
    ledger.error("No Content folder found.");
    return std::nullopt;
  }
  return content;
}

}  // namespace ferrowind
