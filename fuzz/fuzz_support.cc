// The fuzz targets' scratch folder and property check. The folder is made with mkdtemp so that
// several fuzzing processes (libFuzzer's -jobs/-fork) never share one.
#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace fuzzing {
namespace {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = platform::to_utf8(platform::temp_folder() / "ferrowind-fuzz-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "cannot make a scratch folder from %s\n", pattern.c_str());
      std::abort();
    }
    path_ = platform::to_path(pattern);
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

const fs::path& scratch_folder() {
  static const ScratchFolder folder;
  return folder.path();
}

void require(bool condition, std::string_view what) {
  if (condition) return;
  std::fprintf(stderr, "\nproperty broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

bool is_utf8(std::string_view bytes) {
  return platform::check_utf8(bytes).ok();
}

}  // namespace fuzzing
