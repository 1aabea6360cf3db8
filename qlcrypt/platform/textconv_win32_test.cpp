// Text conversion on the real system (under Wine in CI).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "qlcrypt/platform/textconv.h"

namespace {

// The suite runs in a process whose ANSI code page is GBK.
TEST(Win32Seam, AnsiCodePageIs936) {
  EXPECT_EQ(GetACP(), 936u);
  std::u16string w;
  ASSERT_TRUE(platform::ansiToWide("\xd6\xd0\xce\xc4", w));
  EXPECT_EQ(w, u"中文");
}

}  // namespace
