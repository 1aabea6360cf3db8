// Document files named by the client's paths: ANSI text in its code page
// with "\" between names.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "qlcrypt/config/properties.h"
#include "qlcrypt/config/stl_util.h"
#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::ScopedSetting;
using testing_support::TempDir;

// 张三\配置 in GBK and in UTF-8; 昞 (95 5C in GBK) ends a file name with the
// byte of "\".
const char kFolderGbk[] = "\xd5\xc5\xc8\xfd\\\xc5\xe4\xd6\xc3";
const char kFolderUtf8[] = "\xe5\xbc\xa0\xe4\xb8\x89/\xe9\x85\x8d\xe7\xbd\xae";
const char kFileGbk[] = "\xce\xc4\xbc\xfe\x95\x5c";
const char kFileUtf8[] = "\xe6\x96\x87\xe4\xbb\xb6\xe6\x98\x9e";

TEST(DocumentPaths, SavedAndLoadedUnderChineseFoldersGivenInGbk) {
  ScopedSetting cp("CODEPAGE", "936");
  TempDir dir;
  const std::string folder = dir.path() + "/" + kFolderUtf8;
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::create_directories(fs::u8path(folder)));
  const std::string gbkFolder = dir.path() + "\\" + kFolderGbk + "\\";

  struct Case {
    const char *kind;
    std::function<bool(const std::string &)> save;
    std::function<bool(const std::string &, bool create)> loadsBack;
  };
  const StringMap entries{{"\xd6\xd0", "\xce\xc4"}, {"a", "1"}};
  const Case cases[] = {
      {"TProperties",
       [&](const std::string &path) {
         TProperties doc;
         for (const auto &[k, v] : entries) doc.AddProperty(k, v);
         return doc.Save(path, "\xc5\xe4\xd6\xc3");
       },
       [&](const std::string &path, bool create) {
         TProperties doc;
         return doc.Load(path, create) && doc.GetSize() == 2 && doc["\xd6\xd0"] == "\xce\xc4";
       }},
      {"STLUtil", [&](const std::string &path) { return STLUtil::SaveProp(path, entries); },
       [&](const std::string &path, bool create) {
         StringMap back;
         return STLUtil::LoadProp(path, back, create) && back == entries;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string name = std::string(c.kind) + kFileGbk;
    const std::string onDisk = folder + "/" + c.kind + kFileUtf8;
    ASSERT_TRUE(c.save(gbkFolder + name));
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(onDisk))) << "the file has its UTF-8 name";
    EXPECT_TRUE(c.loadsBack(gbkFolder + name, false));
    EXPECT_TRUE(c.loadsBack(gbkFolder + name, true));
  }
  // A missing file made by the create flag gets its UTF-8 name too.
  TProperties created;
  ASSERT_TRUE(created.Load(gbkFolder + "new" + kFileGbk, true));
  StringMap none;
  ASSERT_TRUE(STLUtil::LoadProp(gbkFolder + "newer" + kFileGbk, none, true));
  EXPECT_TRUE(fs::exists(fs::u8path(folder + "/new" + kFileUtf8)));
  EXPECT_TRUE(fs::exists(fs::u8path(folder + "/newer" + kFileUtf8)));
  // Exactly the files above, all in the UTF-8 folder: nothing under a
  // GBK-named or split name.
  size_t files = 0;
  for (const auto &e : fs::recursive_directory_iterator(fs::u8path(dir.path()))) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);
}

// A path that is not text in the code page names no file: nothing is
// written and nothing is read, instead of another file being used.
TEST(DocumentPaths, InvalidPathsNameNoFile) {
  ScopedSetting cp("CODEPAGE", "936");
  TempDir dir;
  const std::string bad = dir.path() + "/\xff.prop";
  TProperties doc;
  doc.AddProperty("a", "1");
  EXPECT_FALSE(doc.Save(bad, ""));
  EXPECT_FALSE(doc.Load(bad, true));
  EXPECT_FALSE(STLUtil::SaveProp(bad, {{"a", "1"}}));
  StringMap m;
  EXPECT_FALSE(STLUtil::LoadProp(bad, m, true));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
