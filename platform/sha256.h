// SHA-256 of bytes that arrive piece by piece, for checking downloads against a published hash,
// and of files, for recognising later what was installed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// A running SHA-256: feed it the bytes in order, then take the digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added, as 64 lower-case hex digits. Ends the hash: add nothing
  // after it.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 of the file's bytes as 64 lower-case hex digits, read piece by piece so that memory
// does not grow with the file. Fails with the system's reason.
Result<std::string> file_sha256(const std::filesystem::path& file);

// Whether `text` is a SHA-256 in hex: exactly 64 hex digits, either case.
bool is_sha256_hex(std::string_view text);

}  // namespace platform
