/*
 * Runs the byte-string helpers on literal inputs and compares the results, mostly through tables
 * that one loop walks and that print the failing input. The cases share only a constant holding
 * two double-byte characters, so they can run in any order. Bytes from 0x80 up are written as hex
 * escapes, which keeps the expected offsets exact whatever encoding the source is saved in.
 */
#include "qlcrypt/text/str_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two GBK characters: "中文".
const std::string kZhongWen = "\xd6\xd0\xce\xc4";

TEST(StrUtil, CaseIsByteWise) {
  EXPECT_EQ(StrUtil::UpperCase("abZ09-z"), "ABZ09-Z");
  EXPECT_EQ(StrUtil::LowerCase("ABz09-Z"), "abz09-z");
  // A trail byte in the ASCII letter range is changed like any letter.
  EXPECT_EQ(StrUtil::LowerCase("\x81\x41"), "\x81\x61");
  // The length 3 is needed because a plain literal would end the string at its zero byte, and the
  // "b" behind it would go untested.
  EXPECT_EQ(StrUtil::UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(StrUtil, Trims) {
  struct Case {
    std::string in, left, right, both, multi;
  };
  // A tab stops every trim here. In " \r\n\r " TrimLeft drops one space and halts at the CR, while
  // TrimMultiLine counts all of those bytes as blank and returns nothing.
  const std::vector<Case> cases = {
      {"", "", "", "", ""},
      {"  ", "", "", "", ""},
      {"\tx", "\tx", "\tx", "\tx", "\tx"},
      {"  a b  ", "a b  ", "  a b", "a b", "a b"},
      {"\r\n a b \n", "\r\n a b \n", "\r\n a b \n", "\r\n a b \n", "a b"},
      {" \r\n\r ", "\r\n\r ", " \r\n\r", "\r\n\r", ""},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t", "\ta\t"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(StrUtil::TrimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(StrUtil::TrimRight(c.in), c.right) << c.in;
    EXPECT_EQ(StrUtil::Trim(c.in), c.both) << c.in;
    EXPECT_EQ(StrUtil::TrimMultiLine(c.in), c.multi) << c.in;
  }
}

TEST(StrUtil, ToInt) {
  // "012" is 12 because a leading zero does not mean octal. "0xFFFFFFFF" sets all 32 bits, which
  // reads as -1 when signed, and "0x" has no digit after the prefix, so it gives 0.
  const std::vector<std::pair<std::string, int>> cases = {
      {"0x1F", 31},   {"0X1f", 31}, {"0x", 0},    {"-12", -12},        {"012", 12},
      {"12ab", 12},   {"", 0},      {"abc", 0},   {"  +7", 7},         {"0xFFFFFFFF", -1},
      {"0xzz", 0},    {"0", 0},     {"x12", 0},   {"2147483647", 2147483647},
      {"0x123456789", 0x23456789},  // digits beyond 32 bits shift out
      {"0x-1", -1},   {"0x 1f", 31}, // what "%x" accepts after the prefix
  };
  for (const auto &c : cases) EXPECT_EQ(StrUtil::ToInt(c.first), c.second) << c.first;
}

TEST(StrUtil, ToStringAndDouble) {
  EXPECT_EQ(StrUtil::ToString(0), "0");
  EXPECT_EQ(StrUtil::ToString(-45), "-45");
  // The lowest int is written as a subtraction because 2147483648 alone does not fit an int.
  EXPECT_EQ(StrUtil::ToString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(StrUtil::DoubleToString(0.5), "0.500000");
  EXPECT_EQ(StrUtil::DoubleToString(-3), "-3.000000");
  EXPECT_EQ(StrUtil::DoubleToString(123.4567891), "123.456789");
  // 301 digits before the point, then the point and six decimals: 308 bytes, which still fit the
  // 512-byte stack buffer.
  EXPECT_EQ(StrUtil::DoubleToString(1e300).size(), 301u + 7u);
}

TEST(StrUtil, FindRespectsDoubleByteCharacters) {
  // "\xb0\x41" is one character whose trail byte is "A"; the real "A" comes later.
  const std::string text = "x\xb0\x41yA";
  // The byte search first hits offset 2, the trail byte. The boundary walk goes 0, 1, 3 and steps
  // over it, so the search resumes at 3 and accepts offset 4.
  EXPECT_EQ(StrUtil::Find(text, "A"), 4u);
  EXPECT_EQ(StrUtil::Find(text, "Q"), 0xFFFFFFFFu);
  EXPECT_EQ(StrUtil::Find(text, ""), 0u);
  EXPECT_EQ(StrUtil::Find(kZhongWen + "AB", "AB"), 4u);
  EXPECT_EQ(StrUtil::Find("\xb0\x41", "A"), 0xFFFFFFFFu);
  EXPECT_EQ(StrUtil::Find(kZhongWen, "\xce\xc4"), 2u);
  EXPECT_EQ(StrUtil::Find(kZhongWen, "\xd0\xce"), 0xFFFFFFFFu);  // straddles two characters
}

TEST(StrUtil, Replace) {
  // Searching the inserted text again would never end here, since each replacement contains the
  // pattern.
  EXPECT_EQ(StrUtil::Replace("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(StrUtil::Replace("abcabc", "bc", ""), "aa");
  // Matches do not overlap: the search finds offsets 0 and 2 and skips offset 1.
  EXPECT_EQ(StrUtil::Replace("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(StrUtil::Replace("abc", "", "x"), "abc");
  EXPECT_EQ(StrUtil::Replace("", "a", "b"), "");
  EXPECT_EQ(StrUtil::Replace("x\r\ny\r\n", "\r\n", "\\n"), "x\\ny\\n");
}

TEST(StrUtil, FillChar) {
  struct Case {
    std::string in;
    int length;
    char fill;
    bool atEnd;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"12", 5, '0', false, "00012"},
      {"12", 5, ' ', true, "12   "},
      {"123456", 4, '0', false, "1234"},
      {"123456", 4, '0', true, "1234"},
      {"12", 2, '0', false, "12"},
      {"12", 0, '0', true, ""},
      {"", 3, '*', true, "***"},
      {kZhongWen, 3, ' ', true, "\xd6\xd0\xce"},  // the cut is byte-wise
      {"12", -1, '0', true, "12"},                 // a negative length changes nothing
      {"12", -1, '0', false, "12"},
  };
  for (const auto &c : cases) EXPECT_EQ(StrUtil::FillChar(c.in, c.length, c.fill, c.atEnd), c.out) << c.in;
}

TEST(StrUtil, CutAndCountRuns) {
  EXPECT_EQ(StrUtil::CutStartChar("00120", '0'), "120");
  EXPECT_EQ(StrUtil::CutEndChar("00120", '0'), "0012");
  EXPECT_EQ(StrUtil::CutEndChar("000", '0'), "");
  const char zero = '0';
  EXPECT_EQ(StrUtil::CalTrimChar("00120", true, zero), 2);
  EXPECT_EQ(StrUtil::CalTrimChar("00120", false, zero), 1);
  // The whole string is one run, so only the size check stops the count, from either end.
  EXPECT_EQ(StrUtil::CalTrimChar("000", true, zero), 3);
  EXPECT_EQ(StrUtil::CalTrimChar("000", false, zero), 3);
  EXPECT_EQ(StrUtil::CalTrimChar("", true, zero), 0);
}

TEST(StrUtil, GetReturnPos) {
  const std::string three = kZhongWen + "\xd7\xd6";  // three two-byte characters
  const std::vector<std::pair<int, int>> cases = {
      {3, 2}, {4, 4}, {1, 0}, {2, 2}, {5, 4}, {0, 0}, {-3, -3}, {6, 6}, {100, 6},
  };
  // With length 3 the walk goes from 0 to 2, finds a lead byte whose partner would fall outside
  // the cut, and returns 2. Lengths past the end give the size, 6, and zero or negative ones come
  // back as they are.
  for (auto c : cases) EXPECT_EQ(StrUtil::GetReturnPos(three, c.first), c.second) << c.first;
  EXPECT_EQ(StrUtil::GetReturnPos("ab\xd6\xd0", 3), 2);
  EXPECT_EQ(StrUtil::GetReturnPos("abcdef", 3), 3);
}

}  // namespace
