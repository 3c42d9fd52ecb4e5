// The folder a ZIP archive is extracted into: folders created one name part at a time without
// following links, and member files created empty (replacing what stood there) for their data.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// A member's file, created empty, while its data is written. The failed file is removed, so no
// half-written file stays behind. It holds on to its folder: it can be finished or removed from
// any thread while the tree moves on to other folders.
class TargetFile {
 public:
  struct State;  // the system's handle on the file and its folder
  explicit TargetFile(std::unique_ptr<State> state);
  TargetFile(TargetFile&& other) noexcept;
  TargetFile& operator=(TargetFile&& other) noexcept;
  ~TargetFile();

  // Appends the bytes. Fails with the system's reason (for example "No space left on device").
  Status write(const char* data, std::size_t size);
  // Closes the finished file; a file the system fails to close is removed. Fails with the
  // system's reason.
  Status finish();
  // Closes and removes the unfinished file.
  void discard();

 private:
  std::unique_ptr<State> state_;
};

// The target folder. Parts are name parts as member_path gives them; failures name the member
// and the folder concerned.
class TargetTree {
 public:
  struct State;  // the open target and the last folder used
  // The tree at `target`, which is created when missing. The target itself may be a link (the
  // player's choice of where the game lives); only links inside it are never followed. Fails
  // with the target and the system's reason.
  static Result<TargetTree> open(const std::filesystem::path& target);
  explicit TargetTree(std::unique_ptr<State> state);
  TargetTree(TargetTree&& other) noexcept;
  TargetTree& operator=(TargetTree&& other) noexcept;
  ~TargetTree();

  // Creates the folder made of `parts`, with what is missing on its way. Fails on a link or a
  // file on the way.
  Status create_folder(const std::vector<std::string>& parts, std::string_view member);

  // A new, empty file at `parts` (its folders created as by create_folder). An existing file
  // there is replaced (removed first, so neither a link nor a hard link is ever written
  // through); a folder there is refused. `executable` asks for execute permission where files
  // have it.
  Result<TargetFile> create_file(const std::vector<std::string>& parts, std::string_view member,
                                 bool executable);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
