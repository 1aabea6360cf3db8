#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/clock_random.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/temporary_file.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/platform/thread_exit.h"
#include "testsupport/self_process.h"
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

// The folder settings default to the user's folders: the XDG folders on
// POSIX, %LOCALAPPDATA% and %APPDATA% on Windows; both are set alike here.
TEST(Settings, FolderDefaultsFollowTheUsersFolders) {
  const std::vector<std::pair<const char *, const char *>> bases = {
      {"XDG_DATA_HOME", "/x/local"}, {"XDG_STATE_HOME", "/x/local"}, {"LOCALAPPDATA", "/x/local"},
      {"XDG_CONFIG_HOME", "/x/roaming"}, {"APPDATA", "/x/roaming"}};
  std::vector<std::pair<std::string, std::optional<std::string>>> old;
  for (const auto &[name, value] : bases) {
    old.emplace_back(name, platform::environmentVariable(name));
    platform::setEnvironmentVariable(name, std::string(value));
  }
  const std::pair<const char *, const char *> cases[] = {
      {"TOKEN_DIR", "/x/local/qlcrypt/token"},
      {"LOG_DIR", "/x/local/qlcrypt"},
      {"REGISTRY_DIR", "/x/roaming/qlcrypt/registry"},
  };
  for (const auto &[setting, folder] : cases) {
    ScopedSetting unset(setting, std::nullopt);
    EXPECT_EQ(platform::settingPath(setting), folder) << setting;
  }
  for (const auto &[name, value] : old) platform::setEnvironmentVariable(name, value);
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

// The Windows build converts with the system's own functions, whose answers
// differ in three places (the *System columns, as Wine gives them).
TEST(TextConv, BadInputBecomesQuestionMarks) {
  ScopedSetting cp("CODEPAGE", std::nullopt);
  const bool system = testing_support::windowsBuild();
  struct Case {
    std::string in;
    std::u16string out;
    std::u16string outSystem;
  };
  const std::vector<Case> toWide = {
      {"\xff", u"?", u"\uF8F5"},          // not a lead byte (the system maps it to a private character)
      {"a\xd6", u"a?", u"a?"},            // lead byte cut off at the end
      {"\x81\x20z", u"? z", u"?z"},        // lead byte with a bad trail byte (the system drops the trail)
      {"", u"", u""},
  };
  for (const auto &c : toWide) {
    std::u16string w;
    ASSERT_TRUE(platform::ansiToWide(c.in, w));
    EXPECT_EQ(w, system ? c.outSystem : c.out);
  }
  struct Back {
    std::u16string in;
    std::string out;
    std::string outSystem;
  };
  const std::vector<Back> toAnsi = {
      {std::u16string(1, char16_t(0xD800)), "?", "?"},                    // lone high surrogate
      {std::u16string{char16_t(0xDC00), u'x'}, "?x", "?x"},                // lone low surrogate
      {std::u16string{char16_t(0xD83D), char16_t(0xDE00)}, "?", "??"},     // a character GBK lacks (the system: one ? per unit)
      {u"\u4e2d", "\xd6\xd0", "\xd6\xd0"},
  };
  for (const auto &c : toAnsi) {
    std::string a;
    ASSERT_TRUE(platform::wideToAnsi(c.in, a));
    EXPECT_EQ(a, system ? c.outSystem : c.out);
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
  // The prefix: the byte count in the 4 bytes before the first unit, on
  // either width.
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char *>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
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

// What a thread owns ends with it, the last registered first; each thread
// has its own.
TEST(ThreadExit, RunsWhenTheThreadEnds) {
  std::vector<std::string> ran;
  std::string *first = nullptr, *second = nullptr;
  std::thread t([&] {
    platform::atThreadExit([](void *p) { static_cast<std::vector<std::string> *>(p)->push_back("first"); }, &ran);
    platform::atThreadExit([](void *p) { static_cast<std::vector<std::string> *>(p)->push_back("second"); }, &ran);
    first = &platform::threadOwned<std::string>();
    *first = "mine";
    EXPECT_EQ(&platform::threadOwned<std::string>(), first);
    EXPECT_TRUE(ran.empty());
  });
  t.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));
  std::thread([&] { second = &platform::threadOwned<std::string>(); EXPECT_TRUE(second->empty()); }).join();
  EXPECT_NE(second, nullptr);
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
  ASSERT_TRUE(platform::replaceFileAtomically(path, "new"));
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "new");
}

TEST(Files, FailedReplaceLeavesOldFile) {
  TempDir dir;
  std::string path = dir.file("keep.txt");
  ASSERT_TRUE(platform::replaceFileAtomically(path, "old"));
  EXPECT_FALSE(platform::replaceFileAtomically(dir.file("missing/keep.txt"), "new"));
  std::string out;
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "old");
  // No temporary file stays behind.
  EXPECT_EQ(platform::listDirectory(dir.path()), std::vector<std::string>{"keep.txt"});
}

// A save removes the temporaries of its own file that no writer holds: one
// left by a writer that died, one of a writer killed meanwhile; not that of
// a writer at work in another process, nor any other file of the folder.
TEST(Files, SaveRemovesItsFilesLeftoversOnly) {
  using testing_support::childFolder;
  if (testing_support::childRole() == "writer") {
    platform::HeldTemporary temp;
    ASSERT_TRUE(temp.create(childFolder() + "/data"));
    ASSERT_TRUE(platform::replaceFileAtomically(childFolder() + "/held", temp.path()));
    testing_support::waitForFile(childFolder() + "/never");
    return;
  }
  TempDir dir;
  const std::string path = dir.file("data");
  auto leftOver = [](const std::string &target) {
    platform::HeldTemporary temp;
    EXPECT_TRUE(temp.create(target));
    const std::string name = temp.path();
    temp.abandon();
    return name;
  };
  const std::string died = leftOver(path);
  const std::string othersLeftover = leftOver(dir.file("other"));
  const std::vector<std::string> others = {"notes.txt", "data.tmp", ".~tmp", "data.bak"};
  for (const auto &n : others) ASSERT_TRUE(platform::replaceFileAtomically(dir.file(n), "x"));
  testing_support::SelfProcess writer;
  ASSERT_TRUE(writer.start("writer", dir.path()));
  ASSERT_TRUE(testing_support::waitForFile(dir.file("held")));
  std::string running;
  ASSERT_TRUE(platform::readWholeFile(dir.file("held"), running));

  ASSERT_TRUE(platform::replaceFileAtomically(path, "one"));
  EXPECT_FALSE(platform::fileExists(died));
  EXPECT_TRUE(platform::fileExists(running)) << "a running writer's temporary";
  EXPECT_TRUE(platform::fileExists(othersLeftover)) << "another file's temporary";
  for (const auto &n : others) EXPECT_TRUE(platform::fileExists(dir.file(n))) << n;

  writer.kill();
  ASSERT_TRUE(platform::replaceFileAtomically(path, "two"));
  EXPECT_FALSE(platform::fileExists(running));
  EXPECT_TRUE(platform::fileExists(othersLeftover));
  std::string out;
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "two");
}

// A private file is created once: a second creation, or racing ones, never
// replace it, and no temporary stays.
TEST(Files, PrivateFileIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.file("config.key");
  ASSERT_TRUE(platform::createPrivateFile(path, "first\n"));
  EXPECT_FALSE(platform::createPrivateFile(path, "second\n"));
  std::string out;
  ASSERT_TRUE(platform::readWholeFile(path, out));
  EXPECT_EQ(out, "first\n");

  const std::string raced = dir.file("raced.key");
  std::vector<std::thread> threads;
  std::vector<int> won(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { won[i] = platform::createPrivateFile(raced, std::string(200000, 'a' + i)); });
  for (auto &t : threads) t.join();
  int winners = 0;
  for (int w : won) winners += w;
  EXPECT_EQ(winners, 1);
  ASSERT_TRUE(platform::readWholeFile(raced, out));
  for (int i = 0; i < 8; ++i) {
    if (won[i]) {
      EXPECT_EQ(out, std::string(200000, 'a' + i));
    }
  }
  auto names = platform::listDirectory(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.key", "raced.key"}));
}

TEST(Files, Folders) {
  TempDir dir;
  EXPECT_TRUE(platform::makeDirectories(dir.file("a/b/c")));
  EXPECT_TRUE(platform::isDirectory(dir.file("a/b/c")));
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
