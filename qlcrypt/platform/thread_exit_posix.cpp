#include <utility>
#include <vector>

#include "qlcrypt/platform/thread_exit.h"

namespace platform {
namespace {

// glibc runs the destructors of native TLS objects at the thread's end,
// before the TLS itself goes.
struct ExitList {
  std::vector<std::pair<void (*)(void *), void *>> work;
  ~ExitList() {
    while (!work.empty()) {
      auto [fn, arg] = work.back();
      work.pop_back();
      fn(arg);
    }
  }
};

}  // namespace

void atThreadExit(void (*fn)(void *), void *arg) {
  thread_local ExitList list;
  list.work.emplace_back(fn, arg);
}

}  // namespace platform
