// Settings with text outside ASCII on Windows: a client program sets them
// with the ANSI functions in its code page (936 here), or with the wide ones;
// either way the folder the library makes carries the same wide name.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qlcrypt/host/comm_log.h"

namespace {

TEST(Win32Settings, NonAsciiFolderNamesReachTheFileSystem) {
  if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 936";
  // (windows.h and the test helpers' flat header do not mix: both name TokenType.)
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("qlcrypt-settings-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(base);
  ASSERT_TRUE(std::filesystem::create_directory(base));
  struct Case {
    const char *gbk;     // set with SetEnvironmentVariableA, when not null
    const wchar_t *name;  // the folder's wide name (set with SetEnvironmentVariableW otherwise)
  };
  const Case cases[] = {
      {"\xd5\xc5\xc8\xfd", L"\u5f20\u4e09"},                      // 张三
      {"\xd6\xd0\xb9\xfa\xd2\xf8\xd0\xd0 log", L"\u4e2d\u56fd\u94f6\u884c log"},  // 中国银行
      {nullptr, L"\ud55c\uae00 caf\u00e9"},                       // no ANSI form in 936
  };
  for (const Case &c : cases) {
    const std::wstring folder = base.wstring() + L"\\" + c.name;
    if (c.gbk) {
      const std::string ansi = base.string() + "\\" + c.gbk;  // the temporary folder's name is ASCII
      ASSERT_TRUE(SetEnvironmentVariableA("QLCRYPT_LOG_DIR", ansi.c_str()));
    } else {
      ASSERT_TRUE(SetEnvironmentVariableW(L"QLCRYPT_LOG_DIR", folder.c_str()));
    }
    CommLog("a line", 2);
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\qlcrypt.log").c_str(), &found);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "no log file in the folder of the setting";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    // Nothing else was made beside it under a name of the wrong text.
    size_t entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(base)) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, static_cast<size_t>(&c - cases + 1));
  }
  SetEnvironmentVariableW(L"QLCRYPT_LOG_DIR", nullptr);
  std::filesystem::remove_all(base);
}

}  // namespace
