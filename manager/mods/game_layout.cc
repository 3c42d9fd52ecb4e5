// Where the mods live: every operation on installed mods starts from the Content folder, and
// those that only read it give up with the same line when it is not there. New mods go to the
// Content folder or to the Documents mods folder, as the settings say.
#include "manager/mods/game_layout.h"

#include <system_error>

#include "manager/console/ledger.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace ferrowind {

bool is_core_folder(std::string_view folder_name) {
  return platform::to_lower(folder_name) == "core";
}

std::filesystem::path content_folder(const GamePaths& paths) {
  return paths.game_folder / platform::to_path(CONTENT_FOLDER_NAME);
}

std::filesystem::path documents_mods_folder(const GamePaths& paths) {
  if (paths.manifest_file.empty()) return {};
  return paths.manifest_file.parent_path() / platform::to_path(MODS_FOLDER_NAME);
}

std::filesystem::path install_folder(const GamePaths& paths) {
  return paths.install_location == InstallLocation::documents_mods ? documents_mods_folder(paths)
                                                                   : content_folder(paths);
}

std::optional<std::filesystem::path> ready_install_folder(Ledger& ledger, const GamePaths& paths) {
  std::filesystem::path folder = install_folder(paths);
  if (folder.empty()) {
    ledger.error(
        "Failed to install: new mods go to the Documents mods folder, but the manifest "
        "path is not set.");
    return std::nullopt;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      ledger.error("Failed to create " + platform::printable(platform::to_utf8(folder)) + ": " +
                   error.message());
      return std::nullopt;
    }
  }
  return folder;
}

std::optional<std::filesystem::path> existing_content_folder(Ledger& ledger,
                                                             const GamePaths& paths) {
  std::filesystem::path content = content_folder(paths);
  std::error_code error;
  if (!std::filesystem::is_directory(content, error)) {
    ledger.error("No Content folder found.");
    return std::nullopt;
  }
  return content;
}

}  // namespace ferrowind
