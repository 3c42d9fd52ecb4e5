// An archive file opened for reading at explicit offsets, so that several readers never share
// a file position. The ZIP source of platform/zip reads through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/result.h"

namespace platform {

class InputFile {
 public:
  struct State;  // the system's handle on the file
  // Opens the file for reading. Fails with the system's reason.
  static Result<InputFile> open(const std::filesystem::path& path);
  explicit InputFile(std::unique_ptr<State> state);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // The file's size when it was opened.
  std::uint64_t size() const;

  struct Read {
    std::size_t bytes = 0;  // how many were read; 0 at the end of the file
    int error = 0;          // on failure, the reason as an errno value; 0 on success
  };
  // Reads up to `length` bytes at `offset` into `data`.
  Read read_at(std::uint64_t offset, char* data, std::size_t length);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
