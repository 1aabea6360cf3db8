#include "platform/mutex.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

// A recursive, robust pthread mutex: it knows its owner (unlocking from
// another thread fails) and is handed to the next waiter when its owner
// thread ends while holding it, as an abandoned Windows mutex is.
struct BMutex::Holder {
  pthread_mutex_t mutex;
};

BMutex::BMutex() : holder_(nullptr), error_(0) {
  Holder *h = new (std::nothrow) Holder;
  if (!h) throw BMutexException("mutex internal error");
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

BMutex::~BMutex() {
  if (holder_) {
    pthread_mutex_destroy(&holder_->mutex);
    delete holder_;
  }
}

void BMutex::lock(const std::uint32_t &timeout) {
  if (!holder_) throw BMutexException("mutex internal error");
  pthread_mutex_t *m = &holder_->mutex;
  int rc;
  if (timeout == WAIT_FOREVER) {
    rc = pthread_mutex_lock(m);
  } else if (timeout == 0) {
    rc = pthread_mutex_trylock(m);
  } else {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout / 1000);
    deadline.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
  }
  if (rc == EOWNERDEAD) {
    // The previous owner ended while holding it: this thread owns it now.
    pthread_mutex_consistent(m);
    return;
  }
  if (rc == 0) return;
  if (rc == EBUSY || rc == ETIMEDOUT) throw BMutexException("wait time out");
  throw BMutexException("wait failed");
}

void BMutex::unlock() {
  if (!holder_) throw BMutexException("mutex handle error");
  if (pthread_mutex_unlock(&holder_->mutex) != 0) throw BMutexException("mutex error");
}

BMutex::Mutex::Mutex(BMutex *mutex) : mutex_(mutex) {
  if (mutex_) mutex_->lock(WAIT_FOREVER);
}

BMutex::Mutex::~Mutex() {
  if (!mutex_) return;
  try {
    mutex_->unlock();
  } catch (...) {
  }
}
