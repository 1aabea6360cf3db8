#include "qlcrypt/platform/file_lock.h"

#include <utility>

// The parts of FileLock that hold on every system.
namespace platform {

FileLock::~FileLock() { unlock(); }

FileLock::FileLock(FileLock &&other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileLock &FileLock::operator=(FileLock &&other) noexcept {
  if (this != &other) {
    unlock();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

}  // namespace platform
