// A critical section: recursive for its owner thread (a Win32 critical
// section on Windows, a recursive mutex elsewhere). Not copyable.
#pragma once

#include "qlcrypt/platform/compiler.h"

namespace platform {

class QLCRYPT_API CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;
  void enter();
  void leave();

 private:
  struct Impl;
  Impl *impl_;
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
