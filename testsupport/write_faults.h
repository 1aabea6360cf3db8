// Fault tests that every store shares. A store's write runs in a second
// process of the test executable (testsupport/self_process.h), with a fault
// injected through the file seam's hook (platform/internal/write_faults.h:
// the writer dies, or a step fails, after N bytes or at a named step), and on
// POSIX also in a forked child under a file-size limit (RLIMIT_FSIZE);
// afterwards the test checks that the store holds its old or its new content,
// never a mix, and that a failed write said so.
//
// The second process runs the current test again, over the same files: its
// TempDirs are, in the order made, those of the first process. It goes up to
// the same call (checkStoreFaults or runWithWriteFault), makes the write
// there and ends; so what the test does before that call must leave the files
// alone in the second process (see writerProcess()).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qlcrypt/platform/internal/write_faults.h"

namespace testing_support {

// Setters of the hook of each module that carries the file seam: libqlcrypt's
// by default; the software token module has its own copy.
using HookSetter = void (*)(platform::WriteFaultHook);

// A store under the shared fault tests.
struct Store {
  // First process: puts the old content in place.
  std::function<void()> writeOld;
  // Second process: the write under test; false when it reports failure.
  std::function<bool()> writeNew;
  // First process: the store's content in a comparable form.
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
// new file's size (POSIX). After a fault before the file is replaced the
// store holds the old content, after it the new; a write that failed reported
// it. A store that appends dies only between whole writes (a process does not
// stop inside one), so its byte faults are failures.
void checkStoreFaults(const Store &store);

// Exit status of a writer that died at its fault.
constexpr int kDiedAtFault = 86;

struct WriteFault {
  enum class Action { Die, Fail };
  Action action = Action::Die;
  platform::WriteStep step = platform::WriteStep::Data;
  size_t bytes = 0;  // Data: the bytes that go out before it strikes

  static WriteFault at(Action action, platform::WriteStep step) { return {action, step, 0}; }
  static WriteFault afterBytes(Action action, size_t n) { return {action, platform::WriteStep::Data, n}; }

  std::string describe() const;
  // Before the rename nothing of the new content is visible.
  bool strikesBeforeReplace() const { return step != platform::WriteStep::SyncFolder; }
};

// Runs body (whose result is 0 to 99) in a second process with the fault
// armed in every module given: kDiedAtFault when it died there, else body's
// result; -1 when the second process did not get to body.
int runWithWriteFault(const WriteFault &fault, const std::function<int()> &body,
                      const std::vector<HookSetter> &modules = {platform::setWriteFaultHook});

// True in the second process of a fault test: a test whose set-up writes
// the files (a token to enrol) skips it there, the first process did it.
bool writerProcess();

// Per system (write_faults_<system>.cpp):
// body's result in a process that may write files of at most limit bytes (a
// write past it fails); nullopt where the system has no such limit (Windows).
std::optional<int> runWithFileSizeLimit(size_t limit, const std::function<int()> &body);
// True where the replace flushes the folder as a step of its own
// (WriteStep::SyncFolder).
bool replaceSyncsFolder();

}  // namespace testing_support
