#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/bstr.h"
#include "platform/clock_random.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/textconv.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::ScopedSetting;
using testing_support::TempDir;

TEST(Settings, DefaultsAndOverrides) {
  ScopedSetting iv("SYM_IV", std::nullopt);
  ScopedSetting cp("CODEPAGE", std::nullopt);
  EXPECT_EQ(platform::setting("SYM_IV"), "morning ");
  EXPECT_EQ(platform::setting("RC4_DEFAULT_KEY"), "wpk294");
  EXPECT_EQ(platform::setting("FACTORY_PIN"), "407153");
  EXPECT_EQ(platform::settingInt("CODEPAGE"), 936);
  {
    ScopedSetting over("SYM_IV", "12345678");
    EXPECT_EQ(platform::setting("SYM_IV"), "12345678");
  }
  EXPECT_EQ(platform::setting("SYM_IV"), "morning ");
  ScopedSetting bad("CODEPAGE", "93x6");
  EXPECT_EQ(platform::settingInt("CODEPAGE"), std::nullopt);
  EXPECT_EQ(platform::setting("NO_SUCH_SETTING"), "");
}

TEST(Settings, UserFoldersFollowXdg) {
  ScopedSetting dir("TOKEN_DIR", std::nullopt);
  std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(platform::setting("TOKEN_DIR"), "/x/data/qlcrypt/token");
  if (old.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", old.c_str(), 1);
}

TEST(TextConv, GbkRoundTrip) {
  ScopedSetting cp("CODEPAGE", std::nullopt);
  std::u16string wide;
  ASSERT_TRUE(platform::ansiToWide("a\xd6\xd0\xce\xc4z", wide));
  EXPECT_EQ(wide, u"a\u4e2d\u6587z");
  std::string back;
  ASSERT_TRUE(platform::wideToAnsi(wide, back));
  EXPECT_EQ(back, "a\xd6\xd0\xce\xc4z");
  ASSERT_TRUE(platform::ansiToWide(std::string("a\0b", 3), wide));
  EXPECT_EQ(wide, std::u16string(u"a\0b", 3));
}

TEST(TextConv, BadInputBecomesQuestionMarks) {
  ScopedSetting cp("CODEPAGE", std::nullopt);
  struct Case {
    std::string in;
    std::u16string out;
  };
  const std::vector<Case> toWide = {
      {"\xff", u"?"},              // not a lead byte
      {"a\xd6", u"a?"},            // lead byte cut off at the end
      {"\x81\x20z", u"? z"},       // lead byte with a bad trail byte
      {"", u""},
  };
  for (const auto &c : toWide) {
    std::u16string w;
    ASSERT_TRUE(platform::ansiToWide(c.in, w));
    EXPECT_EQ(w, c.out);
  }
  const std::vector<std::pair<std::u16string, std::string>> toAnsi = {
      {std::u16string(1, char16_t(0xD800)), "?"},                      // lone high surrogate
      {std::u16string{char16_t(0xDC00), u'x'}, "?x"},                   // lone low surrogate
      {std::u16string{char16_t(0xD83D), char16_t(0xDE00)}, "?"},        // a character GBK lacks
      {u"\u4e2d", "\xd6\xd0"},
  };
  for (const auto &c : toAnsi) {
    std::string a;
    ASSERT_TRUE(platform::wideToAnsi(c.first, a));
    EXPECT_EQ(a, c.second);
  }
}

TEST(TextConv, UnusableCodePageFails) {
  ScopedSetting cp("CODEPAGE", "banana");
  std::u16string w;
  std::string a;
  EXPECT_FALSE(platform::ansiToWide("abc", w));
  EXPECT_FALSE(platform::wideToAnsi(u"abc", a));
  EXPECT_FALSE(platform::multiByteToWide(64999, "abc", w));
}

TEST(TextConv, GbkToBig5) {
  std::string big5;
  ASSERT_TRUE(platform::convertCodePage(936, 950, "\xd6\xd0\xce\xc4", big5));
  EXPECT_EQ(big5, "\xa4\xa4\xa4\xe5");
}

TEST(Bstr, LengthPrefixAndTerminator) {
  platform::BSTR s = platform::SysAllocStringLen(u"abc", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(platform::SysStringLen(s), 3u);
  EXPECT_EQ(s[3], u'\0');
  platform::SysFreeString(s);
  platform::BSTR z = platform::SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(z[0], u'\0');
  EXPECT_EQ(platform::SysStringLen(z), 2u);
  platform::SysFreeString(z);
  EXPECT_EQ(platform::SysStringLen(nullptr), 0u);
  platform::SysFreeString(nullptr);
  platform::BStr owned(u"x\u4e2d");
  EXPECT_EQ(owned.str(), u"x\u4e2d");
}

TEST(Files, ReadAndReplace) {
  TempDir dir;
  std::string path = dir.file("a.txt");
  std::string out = "stale";
  EXPECT_FALSE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "");
  std::string content("x\0y\r\n", 5);
  ASSERT_TRUE(platform::replaceFileAtomically(path, content));
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, content);
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(platform::replaceFileAtomically(path, "new"));
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the mode survives the replacement
}

TEST(Files, FailedReplaceLeavesOldFile) {
  TempDir dir;
  std::string path = dir.file("keep.txt");
  ASSERT_TRUE(platform::replaceFileAtomically(path, "old"));
  EXPECT_FALSE(platform::replaceFileAtomically(dir.file("missing/keep.txt"), "new"));
  if (geteuid() != 0) {  // root writes anywhere
    chmod(dir.path().c_str(), 0500);
    EXPECT_FALSE(platform::replaceFileAtomically(path, "new"));
    chmod(dir.path().c_str(), 0700);
  }
  std::string out;
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "old");
  std::vector<std::string> left;
  for (auto &e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});  // no temporary file stays behind
}

TEST(Files, Folders) {
  TempDir dir;
  EXPECT_TRUE(platform::makeDirectories(dir.file("a/b/c")));
  EXPECT_TRUE(platform::isDirectory(dir.file("a/b/c")));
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

TEST(FileLock, SharedLocksCoexistWithinAProcess) {
  TempDir dir;
  platform::FileLock a, b, c;
  EXPECT_TRUE(a.lock(dir.file("l"), platform::FileLock::Mode::Shared));
  EXPECT_TRUE(b.lock(dir.file("l"), platform::FileLock::Mode::Shared, false));
  EXPECT_FALSE(c.lock(dir.file("l"), platform::FileLock::Mode::Exclusive, false));
  a.unlock();
  b.unlock();
  EXPECT_TRUE(c.lock(dir.file("l"), platform::FileLock::Mode::Exclusive, false));
}

TEST(CrtRandom, SameSequenceAsTheRunTime) {
  platform::crtSrand(1);
  EXPECT_EQ(platform::crtRand(), 41);
  EXPECT_EQ(platform::crtRand(), 18467);
  EXPECT_EQ(platform::crtRand(), 6334);
  platform::crtSrand(1);
  EXPECT_EQ(platform::crtRand(), 41);
  // Each thread has its own generator state.
  int other = -1;
  std::thread([&] { other = platform::crtRand(); }).join();
  EXPECT_EQ(other, 41);
  uint32_t t0 = platform::tickCount();
  EXPECT_GE(platform::tickCount() - t0, 0u);
}

}  // namespace
