#include "qlcrypt/text/amount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Conversion = std::string (*)(const std::string &);

struct Case {
  const char *name;
  Conversion fn;
  std::string in;
  std::string out;
};

void runCases(const std::vector<Case> &cases) {
  for (const Case &c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.name << "(\"" << c.in << "\")";
}

#define F(fn) #fn, fn

TEST(Amount, HostAmountToCurrency) {
  runCases({
      {F(As400ToCurrency), "000000000012345", "123.45"},
      {F(As400ToCurrency), "00000000001234N", "-123.45"},
      {F(As400ToCurrency), "000000000000000", "0.00"},
      {F(As400ToCurrency), "00000000000000}", "-0.00"},
      {F(As400ToCurrency), "00000000000001}", "-0.10"},
      {F(As400ToCurrency), "12345", "123.45"},
      {F(As400ToCurrency), "", "0.00"},
      {F(As400ToCurrency), "999999999999999", "9999999999999.99"},
      {F(As400ToCurrency), "00000000000000J", "-0.01"},
      {F(As400ToCurrency), "00000000000000R", "-0.09"},
      // Bytes past the 15th are not part of the amount.
      {F(As400ToCurrency), "000000000012345678", "123.45"},
      // Any byte at or above "J" is a sign letter and is turned back by 25.
      {F(As400ToCurrency), "00000000000000Z", "-0.0A"},
      {F(As400ToCurrency), "00000000000000I", "0.0I"},
      {F(GetCurInteger), "00000000001234N", "123"},
      {F(GetCurInteger), "000000000000000", "0"},
      {F(GetCurInteger), "12345", "123"},
      {F(GetCurInteger), "", "0"},
      {F(GetCurInteger), "1234567890123456789", "1234567890123"},
      {F(As400ToStrF), "000000123456789", "1,234,567.89"},
      {F(As400ToStrF), "00000012345678R", "-1,234,567.89"},
      {F(As400ToStrF), "000000000000000", "0.00"},
  });
}

TEST(Amount, CurrencyToHostAmount) {
  runCases({
      {F(CurrencyToAs400), "-123.4", "00000000001234}"},
      {F(CurrencyToAs400), "123.456", "000000000012345"},
      {F(CurrencyToAs400), "123.45", "000000000012345"},
      {F(CurrencyToAs400), "-123.45", "00000000001234N"},
      {F(CurrencyToAs400), "-0.01", "00000000000000J"},
      {F(CurrencyToAs400), "-0.09", "00000000000000R"},
      {F(CurrencyToAs400), "0", "000000000000000"},
      {F(CurrencyToAs400), "", "000000000000000"},
      {F(CurrencyToAs400), "-", "00000000000000}"},
      {F(CurrencyToAs400), ".5", "000000000000050"},
      // "+" is not a sign here: it stays as a byte of the field.
      {F(CurrencyToAs400), "+1", "00000000000+100"},
      // Over 13 integer digits: the first 15 bytes of digits and fraction.
      {F(CurrencyToAs400), "123456789012345.67", "123456789012345"},
      {F(CurrencyToAs400), "-12345678901234.5", "12345678901234N"},
      {F(StrFToAs400), "1,234,567.89", "000000123456789"},
      {F(StrFToAs400), "-1,234,567.89", "00000012345678R"},
  });
}

TEST(Amount, FormattedAmounts) {
  runCases({
      {F(CurrencyToStrF), "1234567.891", "1,234,567.89"},
      {F(CurrencyToStrF), "-5", "-5.00"},
      {F(CurrencyToStrF), "+5", "5.00"},
      {F(CurrencyToStrF), ".5", ".50"},
      {F(CurrencyToStrF), "", "0.00"},
      {F(CurrencyToStrF), "999", "999.00"},
      {F(CurrencyToStrF), "1000", "1,000.00"},
      {F(CurrencyToStrF), "100000", "100,000.00"},
      {F(CurrencyToStrF), "0012345", "0,012,345.00"},
      {F(CurrencyToStrF), "-1234.5", "-1,234.50"},
      {F(CurrencyToStrF), "-", "-.00"},
      {F(StrFToCurrency), "1,234.5", "1234.5"},
      {F(StrFToCurrency), "0,000.25", "0.25"},
      {F(StrFToCurrency), "", "0"},
      {F(StrFToCurrency), "000", "0"},
      {F(StrFToCurrency), ",,,", "0"},
      {F(StrFToCurrency), "-0,012.5", "-0012.5"},
      {F(StrFToCurrency), "1,234,567.891", "1234567.891"},
      {F(StrToCurrency), "", ""},
      {F(StrToCurrency), "1,234.5", "1234.50"},
      {F(StrToCurrency), "-12", "-12.00"},
      {F(StrToCurrency), "12ab", "12.00"},
      {F(StrToCurrency), ".5", "0.50"},
      {F(StrToCurrency), "0", "0.00"},
      {F(StrToCurrency), "abc", "0.00"},
      {F(StrToCurrency), "12.3456", "12.34"},
      {F(StrToCurrency), "-0,001.5", "-1.50"},
      // Values beyond 64 bits stop at the end of the range.
      {F(StrToCurrency), "99999999999999999999.5", "9223372036854775807.50"},
  });
}

TEST(Amount, HostRates) {
  EXPECT_EQ(FormatINRT("5.85", true), "5.85%");
  EXPECT_EQ(FormatINRT("5.85", false), "5.85");
  EXPECT_EQ(FormatINRT("", true), "");
  runCases({
      {F(INRTToAs400), "5.85", "00058500000"},
      {F(INRTToAs400), "12", "00120000000"},
      {F(INRTToAs400), ".5", "00005000000"},
      {F(INRTToAs400), "12345.1", "12341000000"},
      {F(INRTToAs400), "1.123456789", "00011234567"},
      {F(INRTToAs400), "", "00000000000"},
      {F(INRTToAs400), "7.", "00070000000"},
  });
}

TEST(Amount, Doubles) {
  struct DoubleCase {
    std::string in;
    double out;
  };
  const std::vector<DoubleCase> cases = {
      {"123.45", 123.45}, {"-0.5", -0.5}, {"  +7", 7.0}, {"\t\n12", 12.0}, {"1e3", 1000.0},
      {"1.5E-2", 0.015},  {"2e", 2.0},    {"2e+", 2.0},  {"12ab", 12.0},   {".5", 0.5},
      {"5.", 5.0},        {"", 0.0},      {".", 0.0},    {"-", 0.0},       {"abc", 0.0},
      {"0x10", 0.0},      {"inf", 0.0},   {"nan", 0.0},  {"1,234.5", 1.0}, {"1e-400", 0.0},
  };
  for (const DoubleCase &c : cases) EXPECT_DOUBLE_EQ(CurrencyToDouble(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isinf(CurrencyToDouble("1e400")));
  EXPECT_LT(CurrencyToDouble("-1e400"), 0.0);
  EXPECT_TRUE(std::isinf(CurrencyToDouble(std::string(400, '9'))));
  EXPECT_EQ(CurrencyToDouble("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_DOUBLE_EQ(StrFToDouble("1,234,567.89"), 1234567.89);
  EXPECT_DOUBLE_EQ(StrFToDouble(""), 0.0);
}

// Every conversion takes any bytes without reading outside the text.
TEST(Amount, AnyBytes) {
  const std::vector<Conversion> all = {INRTToAs400,     As400ToCurrency, As400ToStrF,
                                       CurrencyToAs400, CurrencyToStrF,  StrFToAs400,
                                       StrFToCurrency,  StrToCurrency,   GetCurInteger};
  const std::vector<std::string> texts = {std::string(1, '\0'),
                                          std::string(20, '\0'),
                                          std::string("\xff\xfe.\x80", 4),
                                          std::string(1 << 20, '9'),
                                          std::string(1 << 20, ','),
                                          "-",
                                          "+",
                                          ".",
                                          "-.",
                                          "}"};
  for (const std::string &t : texts) {
    for (Conversion f : all) (void)f(t);
    (void)CurrencyToDouble(t);
    (void)StrFToDouble(t);
  }
  EXPECT_EQ(CurrencyToAs400(std::string(1 << 20, '9')), std::string(15, '9'));
  EXPECT_EQ(CurrencyToStrF(std::string(1 << 20, '9')).size(), (1u << 20) + (1u << 20) / 3 + 3);
  EXPECT_EQ(As400ToCurrency(std::string(15, '\xff')), "-" + std::string(13, '\xff') + ".\xff\xe6");
  EXPECT_EQ(As400ToCurrency(std::string(15, '\0')),
            std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0.\0\0", 16));
}

}  // namespace
