// Saves that hit the address-space limit of a child process:
// the old file stays whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qlcrypt/config/properties.h"
#include "qlcrypt/config/stl_util.h"
#include "testsupport/child_process.h"
#include "testsupport/emulator.h"
#include "testsupport/file_bytes.h"
#include "testsupport/sanitizer.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;
using testing_support::TempDir;

// When the text of the map cannot be assembled for lack of memory, the save
// fails and the old file stays (it is not replaced by an empty one). Run in
// a child whose address space is limited; the sanitizers reserve too much
// address space for such a limit.
TEST(DocumentLimits, SavePropOutOfMemoryKeepsOldFile) {
  TempDir dir;
#if defined(QLCRYPT_TEST_UNDER_ASAN)
  GTEST_SKIP() << "address space limits do not work with the sanitizers";
#else
  if (testing_support::underEmulator())
    GTEST_SKIP() << "the emulator does not apply address space limits to the emulated program";
  const std::string path = dir.file("p.txt");
  writeFile(path, "old=1");
  const int saved = testing_support::runInChild([&] {
    const size_t n = 64u << 20;
    const StringMap m{{"k", std::string(n, 'v')}};
    unsigned long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // Room for the joined blocks, not for the second copy of the text.
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + n + n / 2;
    struct rlimit lim = {limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return 2;
    return STLUtil::SaveProp(path, m) ? 1 : 0;
  });
  EXPECT_EQ(saved, 0) << "the save should have failed";
  EXPECT_EQ(readFile(path), "old=1");
#endif
}

}  // namespace
