/*
 * Runs the field validators over tables of byte strings, each with the answer it must give. Most
 * tests hand rows of Case to runCases, which calls the validator through a plain function pointer
 * and reports every wrong row. Chinese texts are written as wide text and turned into GBK or Big5
 * bytes by gb and big5 while a table is built, so those rows also rest on the platform's
 * converter. Functions with other parameters, such as IsDateA and CheckLength, are called
 * directly. The tests share no state and can run in any order.
 */
#include "qlcrypt/validate/validators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlcrypt/platform/textconv.h"

namespace {

// Texts in a code page, made from wide text by the platform's converter, so
// that the expected bytes do not come from the library's own word table.
std::string inCodePage(unsigned codePage, const std::u16string &wide) {
  // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and so compile only
  // in void functions. A failed conversion marks the test as failed, and the row goes on with
  // whatever out holds.
  std::string out;
  EXPECT_TRUE(platform::wideToMultiByte(codePage, wide, out));
  return out;
}
// 936 is the GBK code page and 950 the Big5 one: gb(u"省") gives the two bytes CA A1.
std::string gb(const std::u16string &w) { return inCodePage(936, w); }
std::string big5(const std::u16string &w) { return inCodePage(950, w); }

using Validator = bool (*)(const std::string &);

// One row of a table. text is a std::string so that a row can carry a zero byte, given with an
// explicit length; a bare literal ends at its first zero.
struct Case {
  const char *name;
  Validator fn;
  std::string text;
  bool expected;
};

// Checks with EXPECT so that one wrong row does not hide the rest. Failures of all rows point at
// the same source line, so the name and text in the message are what tells them apart.
void runCases(const std::vector<Case> &cases) {
  for (const Case &c : cases)
    EXPECT_EQ(c.fn(c.text), c.expected) << c.name << "(\"" << c.text << "\")";
}

// Fills the first two fields of Case at once: {V(IsDate), "20240229", true} becomes {"IsDate",
// IsDate, "20240229", true}.
#define V(fn) #fn, fn

TEST(Validators, CharacterClasses) {
  // The literal is split because "\02" would be read as one octal escape. Length 3 keeps the bytes
  // '1', zero, '2', so a digit test that stops at the zero would give the wrong answer.
  const std::string zero(
      "1\0"
      "2",
      3);
  // "\xb3\xb9" and "\xc1\xd6" turn into "39" and "AV" when the top bit is dropped, so they catch a
  // test that masks bytes to 7 bits. For IsAllChar, "!" (0x21) and "~" (0x7E) are the ends of the
  // range, with space (0x20) and 0x7F just outside.
  runCases({
      {V(IsName), "", true},
      {V(IsName), "Li Si-2 . _ + =", true},
      {V(IsName), gb(u"张三"), true},
      {V(IsName), "a\"b", false},
      {V(IsName), "a\\b", false},
      // Byte-wise: a two-byte character with a trail byte 0x5C or 0x7C fails.
      {V(IsName), "\x81\x5c", false},
      {V(IsName), "\x81\x7c", false},
      {V(IsName), std::string("a\0b", 3), true},
      {V(IsAllDigit), "", true},
      {V(IsAllDigit), "0123456789", true},
      {V(IsAllDigit), "12a", false},
      {V(IsAllDigit), zero, false},
      {V(IsAllDigit), "\xb3\xb9", false},
      {V(IsCertNo), "", true},
      {V(IsCertNo), "11010519491231002X", true},
      {V(IsCertNo), "AB(12)-34", true},
      {V(IsCertNo), "12 34", false},
      {V(IsCertNo), "12_34", false},
      {V(IsAlphanumeric), "", true},
      {V(IsAlphanumeric), "azAZ09", true},
      {V(IsAlphanumeric), "a-b", false},
      {V(IsAlphanumeric), "\xc1\xd6", false},
      {V(IsAllChar), "", true},
      {V(IsAllChar), "!~azAZ09{}", true},
      {V(IsAllChar), "a b", false},
      {V(IsAllChar), "\x7f", false},
      {V(IsAllChar), "\xa1\xa1", false},
      {V(IsAllChar), zero, false},
  });
}

TEST(Validators, EveryForbiddenNameByteIsRejected) {
  const std::string forbidden = "~`!@#$%^&*()|\\{}[]:;\"'<>,/?";
  // Guards the literal itself: a byte lost in editing would shrink the check and upset the count
  // below.
  ASSERT_EQ(forbidden.size(), 27u);
  // The byte stands in the middle, so looking at only the first or last byte is not enough.
  for (char c : forbidden) EXPECT_FALSE(IsName(std::string("ab") + c + "cd")) << c;
  int allowed = 0;
  // Adds up the true answers for one-byte texts of all 256 values. As the 27 above are refused,
  // 229 acceptances mean that no other byte is.
  for (int b = 0; b < 256; ++b) allowed += IsName(std::string(1, static_cast<char>(b)));
  EXPECT_EQ(allowed, 256 - 27);
}

TEST(Validators, DatesAndTimes) {
  // 2000 is a leap year because 400 divides it, 1900 is not because only 100 does. "2023-1-1" and
  // "23:59:" have the right lengths, 8 and 6 bytes, so a length check alone cannot refuse them.
  runCases({
      {V(IsDate), "20000229", true},   {V(IsDate), "20240229", true},
      {V(IsDate), "00011231", true},   {V(IsDate), "99991231", true},
      {V(IsDate), "19000229", false},  {V(IsDate), "20230229", false},
      {V(IsDate), "20230431", false},  {V(IsDate), "20230430", true},
      {V(IsDate), "20231301", false},  {V(IsDate), "20230001", false},
      {V(IsDate), "20230100", false},  {V(IsDate), "20230132", false},
      {V(IsDate), "00001231", false},  {V(IsDate), "2023123", false},
      {V(IsDate), "202312310", false}, {V(IsDate), "2023-1-1", false},
      {V(IsDate), "+2023101", false},  {V(IsDate), "", false},
      {V(IsTime), "235959", true},     {V(IsTime), "000000", true},
      {V(IsTime), "240000", false},    {V(IsTime), "236000", false},
      {V(IsTime), "235960", false},    {V(IsTime), "23595", false},
      {V(IsTime), "2359590", false},   {V(IsTime), "23:59:", false},
      {V(IsTime), "", false},
  });
}

TEST(Validators, IsDateAMonthLengths) {
  // Integers reach values that eight digits cannot spell, such as year 10000 or month -1.
  struct DateCase {
    int y, m, d;
    bool expected;
  };
  // Year -4 is divisible by 4, so the leap year rule alone would accept its 29 February; the lower
  // limit on the year has to refuse it.
  const std::vector<DateCase> cases = {
      {2023, 1, 31, true},  {2023, 2, 28, true},  {2023, 2, 29, false},  {2024, 2, 29, true},
      {2000, 2, 29, true},  {1900, 2, 29, false}, {2023, 4, 30, true},   {2023, 4, 31, false},
      {2023, 6, 31, false}, {2023, 9, 31, false}, {2023, 11, 31, false}, {2023, 12, 31, true},
      {1, 1, 1, true},      {9999, 12, 31, true}, {0, 1, 1, false},      {10000, 1, 1, false},
      {2023, 0, 1, false},  {2023, 13, 1, false}, {2023, 1, 0, false},   {2023, 1, -1, false},
      {-4, 2, 29, false},   {2023, -1, 1, false},
  };
  for (const DateCase &c : cases)
    EXPECT_EQ(IsDateA(c.y, c.m, c.d), c.expected) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Validators, IsCurrency) {
  // The limit of 13 counts integer digits only: "1234567890123.99" passes with 16 bytes, 14 digits
  // without a point fail. A point may end the text, but ".5" fails for want of an integer digit.
  runCases({
      {V(IsCurrency), "123", true},
      {V(IsCurrency), "+123.45", true},
      {V(IsCurrency), "-0.5", true},
      {V(IsCurrency), "123.", true},
      {V(IsCurrency), "1234567890123", true},
      {V(IsCurrency), "1234567890123.99", true},
      {V(IsCurrency), "12345678901234", false},
      {V(IsCurrency), ".5", false},
      {V(IsCurrency), "1.234", false},
      {V(IsCurrency), "1,000.00", false},
      {V(IsCurrency), "12a", false},
      {V(IsCurrency), "1.2.", false},
      {V(IsCurrency), "+", false},
      {V(IsCurrency), "-", false},
      {V(IsCurrency), "--1", false},
      {V(IsCurrency), "+-1", false},
      {V(IsCurrency), " 1", false},
      {V(IsCurrency), "", false},
  });
}

TEST(Validators, PhonesMailAndAccounts) {
  // Length limits are tried on both sides: 33 + 2 = 35 bytes pass as e-mail and 34 + 2 = 36 fail.
  // "1234567890-" has the 11 bytes an account needs, so it fails on the dash alone.
  runCases({
      {V(IsMobil), "13912345678", true},
      {V(IsMobil), "139123456789", false},
      {V(IsMobil), "15912345678", false},
      {V(IsMobil), "1391234567a", false},
      {V(IsMobil), "", false},
      {V(IsTelphone), "123456", true},
      {V(IsTelphone), "(0755) 8319-5555", true},
      {V(IsTelphone), "1234567890123456789012", true},
      {V(IsTelphone), "12345", false},
      {V(IsTelphone), "12345678901234567890123", false},
      {V(IsTelphone), "12345+", false},
      {V(IsTelphone), "", false},
      {V(IsEmail), "@a", true},
      {V(IsEmail), "a@b.c", true},
      {V(IsEmail), "a@", false},
      {V(IsEmail), "@", false},
      {V(IsEmail), "a@@", true},  // the first "@" counts
      {V(IsEmail), "ab.c", false},
      {V(IsEmail), "", false},
      {V(IsEmail), std::string(33, 'a') + "@b", true},
      {V(IsEmail), std::string(34, 'a') + "@b", false},
      {V(IsAccount), "12345678901", true},
      {V(IsAccount), "ABCDEFGHIJk", true},
      {V(IsAccount), "1234567890", false},
      {V(IsAccount), std::string(35, '9'), true},
      {V(IsAccount), std::string(36, '9'), false},
      {V(IsAccount), "1234567890-", false},
      {V(IsAccount), "", false},
  });
}

TEST(Validators, ProvincesAndCities) {
  const std::string sheng = gb(u"省");
  // Each word is looked for on its own: in 市辖省 the early 市 does no harm because 省 first occurs at
  // the end, while in 省中省 the first 省 is at the start and the text fails.
  runCases({
      {V(IsProvince), gb(u"广东省"), true},
      {V(IsProvince), gb(u"内蒙古自治区"), true},
      {V(IsProvince), gb(u"北京市"), true},
      {V(IsProvince), big5(u"台灣省"), true},
      {V(IsProvince), big5(u"廣西壯族自治區"), true},
      {V(IsProvince), big5(u"台北市"), true},
      {V(IsProvince), gb(u"省会"), false},
      {V(IsProvince), gb(u"广东"), false},
      {V(IsProvince), gb(u"自治"), false},
      {V(IsProvince), "", false},
      {V(IsProvince), std::string(18, 'a') + sheng, true},   // 20 bytes
      {V(IsProvince), std::string(19, 'a') + sheng, false},  // 21 bytes
      // The first occurrence of a word must be the one at the end.
      {V(IsProvince), gb(u"省中省"), false},
      {V(IsProvince), gb(u"市辖省"), true},
      {V(IsCity), gb(u"深圳市"), true},
      {V(IsCity), gb(u"长沙县"), true},
      {V(IsCity), gb(u"昌吉州"), true},
      {V(IsCity), gb(u"锡林郭勒盟"), true},
      {V(IsCity), gb(u"阿里地区"), true},
      {V(IsCity), gb(u"满洲里口岸"), true},
      {V(IsCity), gb(u"神农架林区"), true},
      {V(IsCity), big5(u"新竹地區"), true},
      {V(IsCity), big5(u"台北縣"), true},
      {V(IsCity), big5(u"高雄市"), true},
      {V(IsCity), big5(u"滿洲里口岸"), true},
      {V(IsCity), big5(u"神農架林區"), true},
      {V(IsCity), gb(u"广东省"), false},
      {V(IsCity), gb(u"市场"), false},
      {V(IsCity), gb(u"市中市"), false},
      {V(IsCity), std::string(19, 'a') + gb(u"市"), false},
      {V(IsCity), "", false},
  });
}

TEST(Validators, CheckLengthAndMin) {
  EXPECT_TRUE(CheckLength("abc", 3, 3));
  EXPECT_TRUE(CheckLength("", 0, 0));
  // A negative minimum must act as no minimum. Compared as unsigned, -5 would become a huge number
  // and refuse the text.
  EXPECT_TRUE(CheckLength("abc", -5, 10));
  EXPECT_FALSE(CheckLength("abc", 4, 10));
  EXPECT_FALSE(CheckLength("abc", 0, 2));
  EXPECT_FALSE(CheckLength("abc", -1, -2));
  // With min above max no length fits: 0 and 1 are under 4, and 6 is over 2.
  for (const std::string t : {"", "a", "abcdef"}) EXPECT_FALSE(CheckLength(t, 4, 2)) << t;
  EXPECT_EQ(Min(1, 2), 1);
  EXPECT_EQ(Min(2, -3), -3);
  EXPECT_EQ(Min(7, 7), 7);
}

TEST(Validators, IsSimplePasswd) {
  // "89:;" is a run from 0x38 to 0x3B that leaves the digits, so runs go by byte value and not by
  // kind of character. "123457" breaks the run only at its last step.
  runCases({
      {V(IsSimplePasswd), "111111", true},
      {V(IsSimplePasswd), "123456", true},
      {V(IsSimplePasswd), "654321", true},
      {V(IsSimplePasswd), "abcdef", true},
      {V(IsSimplePasswd), "a", true},
      {V(IsSimplePasswd), "", true},
      {V(IsSimplePasswd), "89:;", true},
      {V(IsSimplePasswd), "123457", false},
      {V(IsSimplePasswd), "112233", false},
      {V(IsSimplePasswd), "121212", false},
      {V(IsSimplePasswd), "ab", true},
      {V(IsSimplePasswd), "ba", true},
      {V(IsSimplePasswd), "ac", false},
      // Bytes count by their values 0-255: 0x7F then 0x80 ascends; 0xFF then
      // 0x00 does not wrap around.
      {V(IsSimplePasswd), "\x7f\x80\x81", true},
      {V(IsSimplePasswd), std::string("\xff\x00", 2), false},
      {V(IsSimplePasswd), std::string("\x01\x00", 2), true},
  });
}

// Any bytes at all: long texts, high bytes, zero bytes. Nothing may crash or
// read outside the text; the answers follow the byte rules.
TEST(Validators, AnyBytes) {
  // Holds each validator that takes just a text; a new one has to be added here to get this test.
  const std::vector<Validator> all = {
      IsName,     IsAllDigit, IsDate,  IsTime,    IsCurrency, IsCertNo, IsAlphanumeric, IsMobil,
      IsTelphone, IsAllChar,  IsEmail, IsAccount, IsProvince, IsCity,   IsSimplePasswd};
  std::string noise;
  unsigned x = 12345;
  for (int i = 0; i < 4096; ++i) {
    // A fixed seed gives the same noise on every run. The byte comes from bits 16-23 because the
    // lowest bits of such a generator repeat after few steps.
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 16);
  }
  // 0xCA alone is the first byte of both 省 and 市 in GBK, so that text ends where a search for
  // either word would want one more byte.
  const std::vector<std::string> texts = {std::string(1, '\0'),
                                          std::string(8, '\0'),
                                          std::string(1 << 20, '\xff'),
                                          std::string(1 << 20, '7'),
                                          noise,
                                          gb(u"市"),
                                          std::string("\xca", 1)};
  // The answers are dropped here; what counts is that every call returns.
  for (const std::string &t : texts)
    for (Validator v : all) (void)v(t);
  EXPECT_FALSE(IsAllDigit(std::string(8, '\0')));
  // Eight zero bytes have the length of a date, so the refusal must come from the digit test.
  EXPECT_FALSE(IsDate(std::string(8, '\0')));
  EXPECT_TRUE(IsAllDigit(std::string(1 << 20, '7')));
  EXPECT_FALSE(IsCurrency(std::string(1 << 20, '7')));
  EXPECT_TRUE(IsName(std::string(1 << 20, '\xff')));
  EXPECT_FALSE(IsCity(std::string(1 << 20, '\xff')));
  EXPECT_TRUE(IsSimplePasswd(std::string(1 << 20, '\xff')));
  EXPECT_FALSE(IsProvince(std::string("\xca", 1)));
}

}  // namespace
