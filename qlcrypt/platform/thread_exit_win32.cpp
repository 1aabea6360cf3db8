#include <windows.h>

#include <utility>
#include <vector>

#include "qlcrypt/platform/thread_exit.h"

namespace platform {
namespace {

using ExitList = std::vector<std::pair<void (*)(void *), void *>>;

// Runs a thread's list: Windows calls it when the thread ends (and at the
// process's end for the thread that ends it).
void WINAPI runExitList(void *p) {
  auto *list = static_cast<ExitList *>(p);
  while (list && !list->empty()) {
    auto [fn, arg] = list->back();
    list->pop_back();
    fn(arg);
  }
  delete list;
}

// One slot per module; never freed, as the module stays loaded.
DWORD slot() {
  static const DWORD kSlot = FlsAlloc(runExitList);
  return kSlot;
}

}  // namespace

void atThreadExit(void (*fn)(void *), void *arg) {
  const DWORD s = slot();
  if (s == FLS_OUT_OF_INDEXES) return;  // left to the process's end
  auto *list = static_cast<ExitList *>(FlsGetValue(s));
  if (!list) {
    list = new ExitList();
    FlsSetValue(s, list);
  }
  list->emplace_back(fn, arg);
}

}  // namespace platform
