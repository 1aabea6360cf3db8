// Fault tests that every store shares. A store's write runs in a child
// process, either with a fault injected through the file seam's hook
// (platform/write_faults.h: the writer dies, or a step fails, after N bytes
// or at a named step) or under a file-size limit (RLIMIT_FSIZE); afterwards
// the parent checks that the store holds its old or its new content, never a
// mix, and that a failed write said so.
//
// The children are forked: on Windows checkStoreFaults skips the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qlcrypt/platform/write_faults.h"

namespace testing_support {

// Setters of the hook of each module that carries the file seam: libqlcrypt's
// by default; the software token module has its own copy.
using HookSetter = void (*)(platform::WriteFaultHook);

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
void checkStoreFaults(const Store &store);

}  // namespace testing_support
