#include <windows.h>

#include <new>

#include "qlcrypt/platform/internal/thread_mutex.h"

namespace platform {

// An unnamed Win32 mutex: recursive, owned by a thread (another thread cannot
// release it), handed to the next waiter as abandoned when its owner thread
// ends while holding it.
struct ThreadMutex::Holder {
  HANDLE mutex;
};

ThreadMutex::ThreadMutex() {
  Holder *h = new (std::nothrow) Holder;
  if (!h) {
    error_ = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  h->mutex = CreateMutexW(nullptr, FALSE, nullptr);
  if (!h->mutex) {
    error_ = static_cast<int>(GetLastError());
    delete h;
    return;
  }
  holder_ = h;
}

ThreadMutex::~ThreadMutex() {
  if (holder_) {
    CloseHandle(holder_->mutex);
    delete holder_;
  }
}

ThreadMutex::Wait ThreadMutex::lock(std::uint32_t timeoutMs) {
  if (!holder_) return Wait::Failed;
  switch (WaitForSingleObject(holder_->mutex, timeoutMs == kWaitForever ? INFINITE : timeoutMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return Wait::Locked;
    case WAIT_TIMEOUT:
      return Wait::TimedOut;
    default:
      return Wait::Failed;
  }
}

bool ThreadMutex::unlock() { return holder_ && ReleaseMutex(holder_->mutex); }

}  // namespace platform
