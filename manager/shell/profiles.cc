// The profiles folder: names are checked before they become file names, so that a profile name
// never reaches outside the folder or names a device on Windows.
#include "manager/shell/profiles.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "manager/console/ledger.h"
#include "manager/mods/mod_list.h"
#include "platform/entries.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace ferrowind {
namespace {

bool is_device_name(std::string_view name) {
  const std::string base = platform::to_lower(name.substr(0, name.find('.')));
  static constexpr std::array DEVICES = {std::string_view("con"), std::string_view("prn"),
                                         std::string_view("aux"), std::string_view("nul")};
  if (std::find(DEVICES.begin(), DEVICES.end(), base) != DEVICES.end()) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::optional<std::string> profile_name_problem(std::string_view name) {
  if (name.empty()) return "a profile name cannot be empty";
  const bool has_control = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (has_control || platform::printable(name) != name) {
    return "a profile name cannot hold control characters or bytes that are not UTF-8";
  }
  if (platform::code_point_count(name) > MAX_PROFILE_NAME) {
    return "a profile name can have at most 64 characters";
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return "a profile name cannot hold a path separator";
  }
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) {
    return "a profile name cannot hold any of the characters <>:\"|?*";
  }
  if (name == "." || name == "..") return "a profile name cannot be . or ..";
  if (name.back() == '.' || name.back() == ' ') {
    return "a profile name cannot end in a dot or a space";
  }
  if (is_device_name(name)) return "a profile name cannot be a Windows device name";
  return std::nullopt;
}

fs::path profile_file(const fs::path& profiles_folder, std::string_view name) {
  return profiles_folder / platform::to_path(std::string(name) + std::string(MOD_LIST_SUFFIX));
}

std::optional<std::vector<std::string>> saved_profiles(Ledger& ledger,
                                                       const fs::path& profiles_folder) {
  std::vector<std::string> names;
  if (platform::entry_kind(profiles_folder) == platform::EntryKind::missing) return names;
  std::error_code error;
  fs::directory_iterator entries(profiles_folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string file = platform::to_utf8(entries->path().filename());
    if (!file.ends_with(MOD_LIST_SUFFIX) ||
        platform::entry_kind(entries->path()) != platform::EntryKind::file) {
      continue;
    }
    const std::string name = file.substr(0, file.size() - MOD_LIST_SUFFIX.size());
    if (!profile_name_problem(name)) names.push_back(name);
  }
  if (error) {
    ledger.error("Could not list the profiles in " +
                 platform::printable(platform::to_utf8(profiles_folder)) + ": " +
                 platform::printable(error.message()));
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ferrowind
