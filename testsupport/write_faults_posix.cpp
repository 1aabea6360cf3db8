#include <signal.h>
#include <sys/resource.h>

#include "testsupport/child_process.h"
#include "testsupport/write_faults.h"

namespace testing_support {

// A forked child, so that the limit leaves the test runner alone; a write
// past it fails (SIGXFSZ is ignored) instead of ending the child.
std::optional<int> runWithFileSizeLimit(size_t limit, const std::function<int()> &body) {
  return runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 125;
    return body();
  });
}

bool replaceSyncsFolder() { return true; }

}  // namespace testing_support
