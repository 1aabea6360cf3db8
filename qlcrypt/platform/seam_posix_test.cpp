// The POSIX side of the seam: file modes, and a lock held by a forked child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

using testing_support::TempDir;

namespace {

TEST(Files, ReplacementKeepsTheMode) {
  TempDir dir;
  std::string path = dir.file("a.txt");
  ASSERT_TRUE(platform::replaceFileAtomically(path, "old"));
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(platform::replaceFileAtomically(path, "new"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A folder that cannot be written keeps the old file.
TEST(Files, ReplaceInAReadOnlyFolderFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  std::string path = dir.file("keep.txt");
  ASSERT_TRUE(platform::replaceFileAtomically(path, "old"));
  chmod(dir.path().c_str(), 0500);
  EXPECT_FALSE(platform::replaceFileAtomically(path, "new"));
  chmod(dir.path().c_str(), 0700);
  std::string out;
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "old");
}

// A lock held by another process keeps this one out until that process dies.
TEST(FileLock, ExcludesAnotherProcessUntilItDies) {
  TempDir dir;
  std::string path = dir.file("lock");
  testing_support::ChildProcess child;
  ASSERT_TRUE(child.start([&] {
    platform::FileLock held;
    if (!held.lock(path, platform::FileLock::Mode::Exclusive)) return 1;
    child.tell('r');
    child.waitForRelease();
    return 0;
  }));
  ASSERT_EQ(child.hear(), 'r');
  platform::FileLock mine;
  EXPECT_FALSE(mine.lock(path, platform::FileLock::Mode::Exclusive, false));
  EXPECT_FALSE(mine.lock(path, platform::FileLock::Mode::Shared, false));
  child.kill();
  EXPECT_TRUE(mine.lock(path, platform::FileLock::Mode::Exclusive, false));
}

}  // namespace
