// Saves that hit the limits of a child process (file size, address space):
// the old file stays whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/properties.h"
#include "config/stl_util.h"
#include "testsupport/child_process.h"
#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;
using testing_support::TempDir;

// A write that fails part-way (the file size limit is hit) leaves the old
// file whole and no temporary file behind. Run in a child process so the
// limit does not touch the test runner.
TEST(DocumentLimits, FailedPropertiesSaveKeepsOldFile) {
  TempDir dir;
  const std::string path = dir.file("keep.prop");
  const std::string old = "old=1\r\n";
  writeFile(path, old);
  const int saved = testing_support::runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    TProperties big;
    for (int i = 0; i < 2000; ++i) big.AddProperty("k" + std::to_string(i), std::string(20, 'v'));
    return big.Save(path, "") ? 1 : 0;
  });
  EXPECT_EQ(saved, 0) << "the save should have failed";
  EXPECT_EQ(readFile(path), old);
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// When the text of the map cannot be assembled for lack of memory, the save
// fails and the old file stays (it is not replaced by an empty one). Run in
// a child whose address space is limited; the sanitizers reserve too much
// address space for such a limit.
TEST(DocumentLimits, SavePropOutOfMemoryKeepsOldFile) {
  TempDir dir;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not work with the sanitizers";
#else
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
