#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The names that the digest-named folders of dir record.
std::vector<std::string> recordedNames(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path() / ".name", std::ios::binary);
    if (f) names.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return names;
}

std::string gbkChars(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xd6\xd0";
  return s;
}

TEST_F(SingleInstance, SecondProcessSeesTheFirstUntilItEnds) {
  struct Case {
    std::string name;
    bool kill;
  };
  // Names longer than one file name too: 260 characters, and 250 GBK
  // characters (500 bytes).
  const std::string longAscii(260, 'n'), longGbk = gbkChars(250);
  for (const Case &c : {Case{"App\\Exits", false}, Case{"App\\Killed", true}, Case{longAscii, false},
                        Case{longGbk, true}}) {
    SCOPED_TRACE(c.name.substr(0, 12));
    Holder first = startHolder(c.name.c_str());
    ASSERT_TRUE(first.claimed);
    if (c.name.size() > 255) {
      auto names = recordedNames(dir.path());
      EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end()) << "the folder records the name";
    }
    EXPECT_FALSE(firstInFreshProcess(c.name.c_str()));
    EXPECT_FALSE(MutexRunning(nullptr, "me", true, c.name.c_str()));
    EXPECT_TRUE(firstInFreshProcess("App\\Unrelated"));
    EXPECT_TRUE(firstInFreshProcess((c.name.substr(0, c.name.size() - 2) + "xy").c_str()));
    if (c.kill) ::kill(first.pid, SIGKILL);
    ::close(first.release);
    int status = 0;
    ASSERT_EQ(::waitpid(first.pid, &status, 0), first.pid);
    EXPECT_TRUE(firstInFreshProcess(c.name.c_str()));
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
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, std::string(261, 'n').c_str()));  // longer than Windows takes
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, gbkChars(261).c_str()));
  ScopedSetting bad("LOCK_DIR", "/proc/no/such/folder");
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, "Any"));
}

}  // namespace
