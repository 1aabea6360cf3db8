#include "qlcrypt/platform/internal/thread_mutex.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace platform {

// A recursive, robust pthread mutex.
struct ThreadMutex::Holder {
  pthread_mutex_t mutex;
};

ThreadMutex::ThreadMutex() {
  Holder *h = new (std::nothrow) Holder;
  if (!h) {
    error_ = ENOMEM;
    return;
  }
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutex_init(&h->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  if (rc != 0) {
    error_ = rc;
    delete h;
    return;
  }
  holder_ = h;
}

ThreadMutex::~ThreadMutex() {
  if (holder_) {
    pthread_mutex_destroy(&holder_->mutex);
    delete holder_;
  }
}

ThreadMutex::Wait ThreadMutex::lock(std::uint32_t timeoutMs) {
  if (!holder_) return Wait::Failed;
  pthread_mutex_t *m = &holder_->mutex;
  int rc;
  if (timeoutMs == kWaitForever) {
    rc = pthread_mutex_lock(m);
  } else if (timeoutMs == 0) {
    rc = pthread_mutex_trylock(m);
  } else {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
  }
  if (rc == EOWNERDEAD) {
    // The previous owner ended while holding it: this thread owns it now.
    pthread_mutex_consistent(m);
    return Wait::Locked;
  }
  if (rc == 0) return Wait::Locked;
  if (rc == EBUSY || rc == ETIMEDOUT) return Wait::TimedOut;
  return Wait::Failed;
}

bool ThreadMutex::unlock() { return holder_ && pthread_mutex_unlock(&holder_->mutex) == 0; }

}  // namespace platform
