#include "qlcrypt/host/mutex.h"

#include <new>

#include "qlcrypt/platform/internal/thread_mutex.h"

BMutex::BMutex() : mutex_(new (std::nothrow) platform::ThreadMutex), error_(0) {
  if (!mutex_) throw BMutexException("mutex internal error");
  if (int e = mutex_->error()) {
    error_ = e;
    delete mutex_;
    mutex_ = nullptr;
  }
}

BMutex::~BMutex() { delete mutex_; }

void BMutex::lock(const std::uint32_t &timeout) {
  if (!mutex_) throw BMutexException("mutex internal error");
  switch (mutex_->lock(timeout)) {
    case platform::ThreadMutex::Wait::Locked: return;
    case platform::ThreadMutex::Wait::TimedOut: throw BMutexException("wait time out");
    case platform::ThreadMutex::Wait::Failed: break;
  }
  throw BMutexException("wait failed");
}

void BMutex::unlock() {
  if (!mutex_) throw BMutexException("mutex handle error");
  if (!mutex_->unlock()) throw BMutexException("mutex error");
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
