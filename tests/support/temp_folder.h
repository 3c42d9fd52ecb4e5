// A folder of its own for one test, removed with everything inside when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to the file at `relative` (UTF-8, either separator; parents created) and
  // returns its full path in the platform's form.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
  // The bytes of the file at `relative` (or a full path).
  std::string read(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
