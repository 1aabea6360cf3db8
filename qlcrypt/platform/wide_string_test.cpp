// Text converted straight into wide strings: the same units as the
// conversion into a std::u16string, in every code page, also for texts that
// the ASCII shortcut does not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/textconv.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::ScopedSetting;

std::u16string unitsOf(platform::BSTR s) { return s ? std::u16string(s, platform::SysStringLen(s)) : u"<null>"; }

TEST(WideString, HoldsTheUnitsOfTheConversion) {
  std::string longMixed;
  for (int i = 0; i < 20000; ++i) longMixed += i % 3 ? "ab+/=" : "\xd6\xd0\xce\xc4";
  const std::vector<std::string> texts = {
      "",          "abc",          "QUJD+/09==",          "a\xd6\xd0\xce\xc4z", "\xff\x81", std::string("a\0b", 3),
      "\x80",      std::string(70000, 'Q'), longMixed, "\xe4\xb8\xad\xe6\x96\x87"};
  for (const char *cp : {"936", "950", "65001", "28591"}) {
    ScopedSetting page("CODEPAGE", std::string(cp));
    for (const std::string &text : texts) {
      std::u16string want;
      ASSERT_TRUE(platform::ansiToWide(text, want)) << cp;
      platform::BSTR got = nullptr;
      ASSERT_TRUE(platform::ansiToBstr(text, got)) << cp;
      EXPECT_EQ(want.empty() ? u"<null>" : want, unitsOf(got)) << cp << " " << text.size();
      platform::SysFreeString(got);
    }
  }
  ScopedSetting unusable("CODEPAGE", std::string("banana"));
  platform::BSTR none = nullptr;
  EXPECT_FALSE(platform::ansiToBstr("abc", none));
  EXPECT_EQ(nullptr, none);
}

TEST(WideString, AsciiIsUnchangedInTheUsualCodePages) {
  for (unsigned cp : {936u, 950u, 65001u, 20127u, 28591u}) EXPECT_TRUE(platform::asciiUnchanged(cp)) << cp;
  // UTF-7 writes "+" otherwise; no code page, and one that does not exist.
  for (unsigned cp : {65000u, 0u, 64999u}) EXPECT_FALSE(platform::asciiUnchanged(cp)) << cp;
}

}  // namespace
