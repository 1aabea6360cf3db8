// The POSIX side of the seam: file modes, and a lock held by a forked child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/write_faults.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

using testing_support::TempDir;

namespace {

std::vector<std::string> sortedNames(const std::string &folder) {
  std::vector<std::string> names = platform::listDirectory(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// A private file (the configuration key) is missing or complete whatever
// step its writer dies or fails at, and a failed creation leaves nothing.
TEST(Files, PrivateFileIsMissingOrComplete) {
  TempDir dir;
  const std::string path = dir.file("config.key");
  const std::string key = std::string(64, 'a') + "\n";
  testing_support::Store store;
  store.writeOld = [&] { platform::removeFile(path); };
  store.writeNew = [&] { return platform::createPrivateFile(path, key); };
  store.read = [&] {
    std::string out;
    return platform::readWholeFile(path, out) ? out : std::string("missing");
  };
  store.file = path;
  testing_support::checkStoreFaults(store);
}

testing_support::ChildProcess *g_pausedWriter = nullptr;

bool pauseBeforeRename(platform::WriteStep step, const char *, size_t, size_t *) {
  if (step == platform::WriteStep::Rename && g_pausedWriter) {
    g_pausedWriter->tell('w');
    g_pausedWriter->waitForRelease();
  }
  return true;
}

// The temporary of a writer that died before its rename goes with the next
// save of the same file; that of a writer still at work stays.
TEST(Files, SaveClearsWhatDeadWritersLeftNotWhatRunningOnesHold) {
  using testing_support::WriteFault;
  TempDir dir;
  const std::string path = dir.file("data");
  if (!testing_support::writerProcess()) {
    ASSERT_TRUE(platform::replaceFileAtomically(path, "old"));
    ASSERT_TRUE(platform::replaceFileAtomically(dir.file("notes.txt"), "notes"));
  }
  const std::vector<std::string> alone = {"data", "notes.txt"};
  // Each writer clears what the one before it left: one temporary stays.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(testing_support::runWithWriteFault(
                  WriteFault::at(WriteFault::Action::Die, platform::WriteStep::Rename),
                  [&] { return platform::replaceFileAtomically(path, std::string(4096, 'x')) ? 0 : 1; }),
              testing_support::kDiedAtFault);
  EXPECT_EQ(sortedNames(dir.path()).size(), 3u) << "the writer that died left its temporary";
  ASSERT_TRUE(platform::replaceFileAtomically(path, "new"));
  EXPECT_EQ(sortedNames(dir.path()), alone);

  testing_support::ChildProcess writer;
  ASSERT_TRUE(writer.start([&] {
    g_pausedWriter = &writer;
    platform::setWriteFaultHook(pauseBeforeRename);
    return platform::replaceFileAtomically(path, "later") ? 0 : 1;
  }));
  ASSERT_EQ(writer.hear(), 'w');
  ASSERT_TRUE(platform::replaceFileAtomically(path, "meanwhile"));
  EXPECT_EQ(sortedNames(dir.path()).size(), 3u) << "the running writer's temporary was removed";
  writer.release();
  EXPECT_EQ(writer.wait(), 0);
  std::string out;
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "later");
  EXPECT_EQ(sortedNames(dir.path()), alone);
}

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
