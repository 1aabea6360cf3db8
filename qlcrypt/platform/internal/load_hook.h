// Load-time state. A LoadHook defined at namespace scope in the library runs
// its set-up when the library is loaded into a process and its release when
// the library is unloaded. Hooks must not depend on each other's order.
#pragma once

#include "qlcrypt/platform/compiler.h"

namespace platform {

class LoadHook {
 public:
  LoadHook(void (*setUp)(), void (*release)()) : release_(release) {
    if (setUp) setUp();
  }
  ~LoadHook() {
    if (release_) release_();
  }
  LoadHook(const LoadHook &) = delete;
  LoadHook &operator=(const LoadHook &) = delete;

 private:
  void (*release_)();
};

}  // namespace platform
