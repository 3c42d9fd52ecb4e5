#include "tests/support/temp_folder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/entries.h"
#include "platform/paths.h"
#include "platform/tree_walk.h"

namespace fs = std::filesystem;

namespace testing_support {

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = fs::temp_directory_path() / ("ferrowind-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary test folder");
}

TempFolder::~TempFolder() {
  // Restore the permissions that a test may have taken away, so everything can go. Each folder
  // is made readable before the walk lists it; the walk and the removal never follow a link.
  auto restore = [](const fs::path& path) {
    if (platform::entry_kind(path) == platform::EntryKind::link) return;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    ignored);
  };
  restore(path_);
  platform::TreeWalk walk(path_);
  while (auto listing = walk.next()) {
    for (const auto& name : listing->subfolders) restore(listing->folder / name);
    for (const auto& name : listing->files) restore(listing->folder / name);
  }
  (void)platform::remove_tree(path_);
}

fs::path TempFolder::write(std::string_view relative, std::string_view bytes) const {
  // UTF-8 text, with either separator; the path is in the platform's own form.
  const fs::path file = path_ / platform::to_path(relative).make_preferred();
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string TempFolder::read(const fs::path& relative) const {
  std::ifstream in(relative.is_absolute() ? relative : path_ / relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace testing_support
