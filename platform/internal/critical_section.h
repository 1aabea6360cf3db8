// A critical section: recursive for its owner thread, like the Win32 one.
#pragma once

#include <mutex>

namespace platform {

class CriticalSection {
 public:
  void enter() { m_.lock(); }
  void leave() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection &cs) : cs_(cs) { cs_.enter(); }
  ~CriticalSectionGuard() { cs_.leave(); }
  CriticalSectionGuard(const CriticalSectionGuard &) = delete;
  CriticalSectionGuard &operator=(const CriticalSectionGuard &) = delete;

 private:
  CriticalSection &cs_;
};

}  // namespace platform
