// One program at a time for a program folder: Ferrowind while it changes the game's files or its
// own, and Swapwick while it replaces them. A second run waits until the first has ended, so
// neither takes the other's unfinished work for a killed run's and undoes it. The lock belongs
// to the process: it ends with the process however that ends, and leaves no file behind.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/result.h"

namespace platform {

class FolderLock {
 public:
  // Takes the lock of `folder`. When another process holds it, calls `waiting` once and then
  // waits for as long as that process holds it.
  static Result<FolderLock> acquire(const std::filesystem::path& folder,
                                    const std::function<void()>& waiting);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Lets the next process in before this one ends.
  void release();

 private:
  explicit FolderLock(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;  // what the system holds the lock by
};

}  // namespace platform
