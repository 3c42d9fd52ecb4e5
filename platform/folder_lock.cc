/*
 * Hands a held lock from object to object, emptying the source so it is released once.
 */
#include "platform/folder_lock.h"

#include <utility>

namespace platform {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Overwriting the old handle unreleased would keep its folder locked.
    release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

FolderLock::~FolderLock() {
  release();
}

}  // namespace platform
