// An advisory lock on a lock file, held until the object goes or the process
// dies (the kernel releases it then). Separate FileLock objects exclude each
// other also within one process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qlcrypt/platform/compiler.h"

namespace platform {

class QLCRYPT_API FileLock {
 public:
  // readers share, a writer excludes
  enum class Mode { Shared, Exclusive };

  FileLock() = default;
  ~FileLock();
  FileLock(FileLock &&other) noexcept;  // takes the lock of other
  FileLock &operator=(FileLock &&other) noexcept;  // releases its own, takes that of other
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;

  // Creates the lock file (a name in the file system's form) when missing.
  // wait=false fails at once when held elsewhere.
  bool lock(const std::string &path, Mode mode, bool wait = true);
  // Releases the lock, if held; the file stays.
  void unlock();
  // A lock is held.
  bool held() const { return handle_ != kNone; }
  // Replaces the lock file's bytes in place, keeping the lock. False when no
  // lock is held or the write fails.
  bool rewrite(std::string_view bytes);

 private:
  // The open lock file: a descriptor (POSIX) or a handle (Windows).
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace platform
