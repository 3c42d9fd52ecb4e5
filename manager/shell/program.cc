// The program folder's files: the staging folder is joined as a path, the settings file by
// appending its name to the folder's text.
#include "manager/shell/program.h"

#include <string>

#include "platform/paths.h"

namespace ferrowind {

ProgramFolder program_folder_at(const std::filesystem::path& folder) {
  const std::string folder_text = platform::to_utf8(folder);
  return ProgramFolder{
      .folder = folder,
      .mod_setup_folder = folder / "ModSetup",
      .config_file = platform::to_path(platform::append_name(folder_text, "config.toml")),
  };
}

}  // namespace ferrowind
