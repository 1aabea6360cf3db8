#include "qlcrypt/platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/textconv.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::ScopedSetting;
using testing_support::TempDir;

TEST(Paths, AnsiPathToFileSystemName) {
  struct Case {
    const char *codePage;
    std::string ansi;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"936", "a\\b/c\\\\d", "a/b/c//d"},
      {"936", "\xd5\xc5\xc8\xfd\\\xc5\xe4\xd6\xc3.txt", "\xe5\xbc\xa0\xe4\xb8\x89/\xe9\x85\x8d\xe7\xbd\xae.txt"},
      // 95 5C is one GBK character; only the "\" after it separates.
      {"936", "\x95\x5c\\x", "\xe6\x98\x9e/x"},
      {"950", "\xb3\x5c\\x", "\xe8\xa8\xb1/x"},
      {"54936", "\x94\x39\xfc\x36\\x", "\xf0\x9f\x98\x80/x"},
      {"65001", "\xc3\xa9\\x", "\xc3\xa9/x"},
      {"28591", "\xe9\\x", "\xc3\xa9/x"},
      // Not text in the code page, or no usable code page: no file.
      {"936", "a\\\xff", std::nullopt},
      {"936", "a\\\x95", std::nullopt},
      {"65001", "\xc3", std::nullopt},
      {"x", "a", std::nullopt},
  };
  // Wine's conversions lack GB18030 (Windows and iconv have it).
  std::u16string probe;
  const bool hasGb18030 = platform::multiByteToWide(54936, "a", probe);
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.ansi);
    if (std::string(c.codePage) == "54936" && !hasGb18030) continue;
    ScopedSetting cp("CODEPAGE", c.codePage);
    EXPECT_EQ(platform::fileSystemPath(c.ansi), c.name);
  }
  ScopedSetting cp("CODEPAGE", "936");
  EXPECT_EQ(platform::widePath("a/\x95\x5c\\b", u'\\'), std::u16string(u"a\\\u661e\\b"));
}

TEST(Paths, SplitAtWholeCharacters) {
  ScopedSetting cp("CODEPAGE", "936");
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(platform::splitAnsiText("", '\\'), Pieces{""});
  EXPECT_EQ(platform::splitAnsiText("a\\\\b\\", '\\'), (Pieces{"a", "", "b", ""}));
  EXPECT_EQ(platform::splitAnsiText("SOFTWARE\\\x95\x5c\\x", '\\'), (Pieces{"SOFTWARE", "\x95\x5c", "x"}));
  // A lead byte at the very end is one (broken) character.
  EXPECT_EQ(platform::splitAnsiText("a\\\x95", '\\'), (Pieces{"a", "\x95"}));
  ScopedSetting single("CODEPAGE", "1252");
  EXPECT_EQ(platform::splitAnsiText("\x95\x5c", '\\'), (Pieces{"\x95", ""}));
}

TEST(Paths, JoinsAndFolderSettings) {
  EXPECT_EQ(platform::joinPath("/opt/app/", "/x"), "/opt/app/x");
  EXPECT_EQ(platform::joinPath("/opt/app", "x"), "/opt/app/x");
  EXPECT_EQ(platform::joinPath("", "x"), "x");
  // File-system names are taken as they are.
  EXPECT_EQ(platform::joinPath("/a\\b", "c\\d"), "/a\\b/c\\d");
  ScopedSetting dir("TOKEN_DIR", "C:\\state\\token");
  EXPECT_EQ(platform::settingPath("TOKEN_DIR"), "C:/state/token");
}

// The temporary file of an atomic replacement has a short name of its own,
// so a target name as long as the file system takes can be replaced.
TEST(Files, LongestNamesAreReplaced) {
  TempDir dir;
  for (size_t length : {246u, 250u, 255u}) {
    SCOPED_TRACE(length);
    std::string path = dir.file(std::string(length, 'n'));
    ASSERT_TRUE(platform::replaceFileAtomically(path, "one"));
    ASSERT_TRUE(platform::replaceFileAtomically(path, "two"));
    std::string out;
    ASSERT_TRUE(platform::readWholeFile(path, out));
    EXPECT_EQ(out, "two");
  }
  size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string()[0], 'n') << "temporary file left: " << e.path();
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST(Files, StaleTemporariesAreRemoved) {
  TempDir dir;
  const std::vector<std::string> stale = {".~tmpAb12Cd", "data.tmpXy34Zw"};
  const std::vector<std::string> kept = {"data", ".~tmp", "data.tmp", "other.tmpXy34Zw"};
  for (const auto &n : stale) ASSERT_TRUE(platform::replaceFileAtomically(dir.file(n), "x"));
  for (const auto &n : kept) ASSERT_TRUE(platform::replaceFileAtomically(dir.file(n), "x"));
  platform::removeStaleTemporaries(dir.path(), "data");
  for (const auto &n : stale) EXPECT_FALSE(platform::fileExists(dir.file(n))) << n;
  for (const auto &n : kept) EXPECT_TRUE(platform::fileExists(dir.file(n))) << n;
}

}  // namespace
