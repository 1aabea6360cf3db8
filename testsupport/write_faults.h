// Fault tests that every store shares. A store's write runs in a child
// process, either with a fault injected through the file seam's hook
// (platform/write_faults.h: the writer dies, or a step fails, after N bytes
// or at a named step) or under a file-size limit (RLIMIT_FSIZE); afterwards
// the parent checks that the store holds its old or its new content, never a
// mix, and that a failed write said so.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/write_faults.h"
#include "testsupport/child_process.h"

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

// Setters of the hook of each module that carries the file seam: libqlcrypt's
// by default; the software token module has its own copy.
using HookSetter = void (*)(platform::WriteFaultHook);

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

// A store under the shared fault tests.
struct Store {
  // Parent: puts the old content in place.
  std::function<void()> writeOld;
  // Child: the write under test; false when it reports failure.
  std::function<bool()> writeNew;
  // Parent: the store's content in a comparable form.
  std::function<std::string()> read;
  // The file the write replaces (its size spreads the byte faults).
  std::string file;
  // A store that appends (the log) rather than replacing its file.
  bool appends = false;
  // A store whose writes report no failure (the log always answers true).
  bool reportsFailure = true;
  // The modules whose file seam the write goes through. Empty for a module
  // that offers no hook setter (confcrypt exports by ordinal only): only the
  // file-size limit is checked then.
  std::vector<HookSetter> modules = {platform::setWriteFaultHook};
};

// The shared test: the store's write, dying or failing after a spread of
// byte counts and at each named step, and under a file-size limit below the
// new file's size. After a fault before the file is replaced the store holds
// the old content, after it the new; a write that failed reported it. A
// store that appends dies only between whole writes (a process does not stop
// inside one), so its byte faults are failures.
inline void checkStoreFaults(const Store &store) {
  using platform::WriteStep;
  using A = WriteFault::Action;
  auto fileSize = [&] {
    struct stat st;
    return stat(store.file.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : size_t{0};
  };
  store.writeOld();
  const std::string before = store.read();
  const size_t oldSize = fileSize();
  ASSERT_EQ(runInChild([&] { return store.writeNew() ? 0 : 1; }), 0) << "the write without a fault";
  const std::string after = store.read();
  ASSERT_NE(before, after) << "the write changes nothing";
  const size_t newSize = fileSize();
  // The bytes of the one write under test.
  const size_t written = store.appends ? newSize - oldSize : newSize;
  ASSERT_GT(written, 1u);

  std::vector<WriteFault> faults;
  for (A action : {A::Die, A::Fail}) {
    if (store.modules.empty()) break;
    for (size_t n : {size_t{0}, size_t{1}, written / 2, written - 1})
      if (n == 0 || action == A::Fail || !store.appends) faults.push_back(WriteFault::afterBytes(action, n));
    faults.push_back(WriteFault::at(action, WriteStep::Create));
    if (!store.appends)
      for (WriteStep step : {WriteStep::Sync, WriteStep::Rename}) faults.push_back(WriteFault::at(action, step));
  }
  if (!store.appends && !store.modules.empty()) faults.push_back(WriteFault::at(A::Die, WriteStep::SyncFolder));

  // A write that fails adds no file beside the store (it may clear what a
  // writer that died left).
  const std::string folder = store.file.substr(0, store.file.find_last_of('/'));
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto added = [&](const std::vector<std::string> &present) {
    std::vector<std::string> now = entries(), extra;
    std::set_difference(now.begin(), now.end(), present.begin(), present.end(), std::back_inserter(extra));
    return extra;
  };
  const int failed = store.reportsFailure ? 1 : 0;
  for (const WriteFault &fault : faults) {
    SCOPED_TRACE(fault.describe());
    store.writeOld();
    const auto present = entries();
    const int status = runWithWriteFault(fault, [&] { return store.writeNew() ? 0 : 1; }, store.modules);
    EXPECT_EQ(status, fault.action == A::Die ? kDiedAtFault : failed);
    EXPECT_EQ(store.read(), fault.strikesBeforeReplace() ? before : after);
    if (fault.action == A::Fail) {
      EXPECT_TRUE(added(present).empty()) << added(present)[0];
    }
  }

  SCOPED_TRACE("file size limit");
  store.writeOld();
  const auto present = entries();
  EXPECT_EQ(runWithFileSizeLimit(static_cast<rlim_t>(newSize / 2), [&] { return store.writeNew() ? 0 : 1; }),
            failed);
  EXPECT_EQ(store.read(), before);
  EXPECT_TRUE(added(present).empty()) << added(present)[0];
}

}  // namespace testing_support
