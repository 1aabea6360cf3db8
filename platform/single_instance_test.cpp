#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testsupport/test_support.h"

namespace {

using testing_support::ScopedSetting;
using testing_support::TempDir;

class SingleInstance : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedSetting locks{"LOCK_DIR", dir.path()};

  // Whether a fresh process asking under name is the first instance.
  static bool firstInFreshProcess(const char *name) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(MutexRunning(nullptr, "probe", true, name) ? 1 : 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  }

  // A process that claims name, reports its result through a pipe and then
  // waits until its other pipe is closed.
  struct Holder {
    pid_t pid = -1;
    int release = -1;
    bool claimed = false;
  };
  static Holder startHolder(const char *name) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      char r = MutexRunning(nullptr, "holder", true, name) ? '1' : '0';
      if (::write(ready[1], &r, 1) != 1) ::_exit(2);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char r = '0';
    bool got = ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    return Holder{pid, hold[1], got && r == '1'};
  }
};

TEST_F(SingleInstance, SecondProcessSeesTheFirstUntilItEnds) {
  struct Case {
    const char *name;
    bool kill;
  };
  for (const Case &c : {Case{"App\\Exits", false}, Case{"App\\Killed", true}}) {
    SCOPED_TRACE(c.name);
    Holder first = startHolder(c.name);
    ASSERT_TRUE(first.claimed);
    EXPECT_FALSE(firstInFreshProcess(c.name));
    EXPECT_FALSE(MutexRunning(nullptr, "me", true, c.name));
    EXPECT_TRUE(firstInFreshProcess("App\\Unrelated"));
    if (c.kill) ::kill(first.pid, SIGKILL);
    ::close(first.release);
    int status = 0;
    ASSERT_EQ(::waitpid(first.pid, &status, 0), first.pid);
    EXPECT_TRUE(firstInFreshProcess(c.name));
  }
}

TEST_F(SingleInstance, ClaimIsKeptForTheLifeOfTheProcess) {
  EXPECT_TRUE(MutexRunning(nullptr, "first", true, "Same\\Process"));
  EXPECT_FALSE(MutexRunning(nullptr, "again", true, "Same\\Process"));
  EXPECT_FALSE(firstInFreshProcess("Same\\Process"));
  // Flag false only releases a handle; it does not give up the claim.
  EXPECT_TRUE(MutexRunning(nullptr, "", false, "Same\\Process"));
  EXPECT_FALSE(firstInFreshProcess("Same\\Process"));
}

TEST_F(SingleInstance, UnusableNamesAndFolders) {
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, nullptr));
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, ""));
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, std::string(300, 'n').c_str()));
  ScopedSetting bad("LOCK_DIR", "/proc/no/such/folder");
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, "Any"));
}

}  // namespace
