// The children of the fault tests (testsupport/write_faults.h): a writer run
// in a forked child with a fault armed, or under a file-size limit.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qlcrypt/platform/write_faults.h"
#include "testsupport/child_process.h"
#include "testsupport/write_faults.h"

namespace testing_support {

// Exit status of a child that died at its fault.
constexpr int kDiedAtFault = 86;

struct WriteFault {
  enum class Action { Die, Fail };
  Action action = Action::Die;
  platform::WriteStep step = platform::WriteStep::Data;
  size_t bytes = 0;       // Data: the bytes that go out before it strikes
  std::string pathPart;   // only writes of paths holding this; empty: all

  static WriteFault at(Action action, platform::WriteStep step) { return {action, step, 0, ""}; }
  static WriteFault afterBytes(Action action, size_t n) { return {action, platform::WriteStep::Data, n, ""}; }

  std::string describe() const {
    static const char *const steps[] = {"create", "data", "sync", "rename", "sync folder"};
    std::string s = action == Action::Die ? "die at " : "fail at ";
    s += steps[static_cast<int>(step)];
    if (step == platform::WriteStep::Data) s += " after " + std::to_string(bytes) + " bytes";
    return s;
  }
  // Before the rename nothing of the new content is visible.
  bool strikesBeforeReplace() const { return step != platform::WriteStep::SyncFolder; }
};

namespace detail {

inline WriteFault &armed() {
  static WriteFault f;
  return f;
}

inline bool faultHook(platform::WriteStep step, const char *path, size_t offset, size_t *length) {
  const WriteFault &f = armed();
  if (step != f.step || (!f.pathPart.empty() && !std::strstr(path, f.pathPart.c_str()))) return true;
  if (step == platform::WriteStep::Data && offset < f.bytes) {
    if (*length > f.bytes - offset) *length = f.bytes - offset;
    return true;
  }
  if (f.action == WriteFault::Action::Die) _exit(kDiedAtFault);
  return false;
}

}  // namespace detail

// Runs body in a child with the fault armed in every module given.
inline int runWithWriteFault(const WriteFault &fault, const std::function<int()> &body,
                             const std::vector<HookSetter> &modules = {platform::setWriteFaultHook}) {
  return runInChild([&] {
    detail::armed() = fault;
    for (HookSetter set : modules) set(detail::faultHook);
    return body();
  });
}

// Runs body in a child that may write files of at most limit bytes; a write
// past it fails (SIGXFSZ is ignored) instead of ending the child.
inline int runWithFileSizeLimit(rlim_t limit, const std::function<int()> &body) {
  return runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 125;
    return body();
  });
}

}  // namespace testing_support
