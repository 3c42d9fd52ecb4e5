// Path text on POSIX systems: paths are byte strings, and we hold them as UTF-8 already.
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace platform {

std::filesystem::path to_path(std::string_view utf8) {
  return std::filesystem::path(utf8);
}

std::string to_utf8(const std::filesystem::path& path) {
  return path.string();
}

std::filesystem::path executable_folder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path();
}

std::filesystem::path temp_folder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);  // TMPDIR, else /tmp
  if (error) return "/tmp";
  return folder;
}

}  // namespace platform
