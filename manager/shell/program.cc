#include "manager/shell/program.h"

#include "platform/paths.h"

namespace ferrowind {

const std::string_view GITHUB_RELEASES_API = FERROWIND_RELEASES_API;
const std::string_view SPACEDOCK_DOWNLOAD = FERROWIND_UPDATE_URL;

ProgramFolder program_folder_at(const std::filesystem::path& script_dir) {
  const std::string folder_text = platform::to_utf8(script_dir);
  return ProgramFolder{
      .SCRIPT_DIR = script_dir,
      .MOD_SETUP_FOLDER = script_dir / "ModSetup",
      .CONFIG_FILE = platform::to_path(platform::append_name(folder_text, "config.toml")),
  };
}

}  // namespace ferrowind
