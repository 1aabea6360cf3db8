// BMutex: a recursive lock that knows its owner thread and waits with a
// timeout, and BMutex::Mutex, the guard that holds it for a scope.
#pragma once

#include <cstdint>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/crypto_exception.h"

namespace platform {
class ThreadMutex;
}

class QLCRYPT_API BMutex {
 public:
  // The timeout that never runs out.
  static constexpr std::uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

  // Throws BMutexException "mutex internal error" when the lock cannot be
  // allocated. When the system cannot make it, the error code is kept
  // (ErrorCode) and every later lock or unlock throws.
  BMutex();
  ~BMutex();
  BMutex(const BMutex &) = delete;
  BMutex &operator=(const BMutex &) = delete;

  // Waits at most timeout milliseconds (WAIT_FOREVER: no limit). The owner
  // may lock again and must unlock as many times. A lock whose owner thread
  // ended without unlocking is taken over. Throws BMutexException:
  // "wait time out", "wait failed", "mutex internal error" (no lock made).
  void lock(const std::uint32_t &timeout);
  // Throws "mutex error" when the calling thread does not hold the lock,
  // "mutex handle error" when no lock was made.
  void unlock();

  // The error code of a failed creation, 0 when there was none.
  int ErrorCode() const { return error_; }

  // Locks the mutex (without a time limit) for the guard's life; a null
  // mutex is not locked. The destructor unlocks and swallows any failure.
  class QLCRYPT_API Mutex {
   public:
    explicit Mutex(BMutex *mutex);  // locks mutex (null: nothing)
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

   private:
    BMutex *mutex_;
  };

 protected:
  // A BMutex whose creation failed with errorCode: it holds no lock.
  struct Unavailable {};
  BMutex(Unavailable, int errorCode) : mutex_(nullptr), error_(errorCode) {}  // one that holds no lock

 private:
  platform::ThreadMutex *mutex_;
  int error_;
};
