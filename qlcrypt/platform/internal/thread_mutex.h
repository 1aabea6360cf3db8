// ThreadMutex: a recursive mutex that knows its owner thread (only the owner
// unlocks it), waits with a timeout and is handed to the next waiter when its
// owner thread ends while holding it, as an abandoned Windows mutex is.
#pragma once

#include <cstdint>

#include "qlcrypt/platform/compiler.h"

namespace platform {

class ThreadMutex {
 public:
  // The timeout that never runs out.
  static constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;
  enum class Wait { Locked, TimedOut, Failed };

  // error() tells whether the mutex could be made.
  ThreadMutex();
  ~ThreadMutex();
  ThreadMutex(const ThreadMutex &) = delete;
  ThreadMutex &operator=(const ThreadMutex &) = delete;

  // The system's error code when the mutex could not be made (every lock
  // then fails), 0 when it was made.
  int error() const { return error_; }
  // Waits at most timeoutMs milliseconds (0: does not wait). The owner may
  // lock again and unlocks as many times.
  Wait lock(std::uint32_t timeoutMs);
  // False when the calling thread does not hold the mutex.
  bool unlock();

 private:
  struct Holder;
  Holder *holder_ = nullptr;
  int error_ = 0;
};

}  // namespace platform
