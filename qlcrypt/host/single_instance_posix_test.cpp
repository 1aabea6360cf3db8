/*
 * Checks the single-instance claim between processes, with the lock files in a temporary folder of
 * each test. A holder child claims a name, reports the result and stays alive until released or
 * killed, while short-lived children and the test process ask for the same name. Names too long
 * for a file name are also looked up in the folders that record them.
 */
#include "qlcrypt/host/single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::ChildProcess;
using testing_support::runInChild;
using testing_support::ScopedSetting;
using testing_support::TempDir;

class SingleInstance : public ::testing::Test {
 protected:
  // Must stay before locks, which takes its path: members are built in this order and destroyed in
  // reverse.
  TempDir dir;
  ScopedSetting locks{"LOCK_DIR", dir.path()};

  // Whether a fresh process asking under name is the first instance.
  static bool firstInFreshProcess(const char *name) {
    // The child ends right after asking, so a claim it wins is gone again and does not disturb
    // later checks.
    return runInChild([&] { return MutexRunning(nullptr, "probe", true, name) ? 1 : 0; }) == 1;
  }

  // Starts a process that claims name and holds it until released; true
  // when its claim succeeded.
  static bool startHolder(ChildProcess &holder, const char *name) {
    holder.start([&] {
      holder.tell(MutexRunning(nullptr, "holder", true, name) ? '1' : '0');
      holder.waitForRelease();
      return 0;
    });
    // Waits for the holder's answer, so no later probe can ask before the claim is made.
    return holder.hear() == '1';
  }
};

// The names that the digest-named folders of dir record.
std::vector<std::string> recordedNames(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    // An entry without a readable .name file fails to open and is skipped.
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
    ChildProcess first;
    ASSERT_TRUE(startHolder(first, c.name.c_str()));
    if (c.name.size() > 255) {
      auto names = recordedNames(dir.path());
      EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end()) << "the folder records the name";
    }
    EXPECT_FALSE(firstInFreshProcess(c.name.c_str()));
    EXPECT_FALSE(MutexRunning(nullptr, "me", true, c.name.c_str()));
    EXPECT_TRUE(firstInFreshProcess("App\\Unrelated"));
    // Same length, other ending: App\Exits becomes App\Exixy. For the long names this shows that
    // they are not matched by a shared beginning.
    EXPECT_TRUE(firstInFreshProcess((c.name.substr(0, c.name.size() - 2) + "xy").c_str()));
    if (c.kill) {
      first.kill();
    } else {
      first.release();
      EXPECT_EQ(first.wait(), 0);
    }
    // Also shows that the refused attempts above left no claim behind.
    EXPECT_TRUE(firstInFreshProcess(c.name.c_str()));
  }
}

TEST_F(SingleInstance, ClaimIsKeptForTheLifeOfTheProcess) {
  EXPECT_TRUE(MutexRunning(nullptr, "first", true, "Same\\Process"));
  // Asking twice is refused even within the process that holds the claim.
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
  // 261 characters are 522 bytes, so the name is over the limit of 260 whether characters or bytes
  // are counted.
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, gbkChars(261).c_str()));
  ScopedSetting bad("LOCK_DIR", "/proc/no/such/folder");
  // No folder can be made under /proc, and a claim that cannot be made must read as false.
  EXPECT_FALSE(MutexRunning(nullptr, "t", true, "Any"));
}

}  // namespace
