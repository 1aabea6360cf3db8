/*
 * Checks the decimal codes against tables of fixed results and the random functions against the
 * generator they draw from. The table tests fill the output with a guard byte first, so they see
 * both what was written and that nothing else was touched, also after a refusal. The random tests
 * cannot know the seed in advance: they catch the tick count around a call, seed the generator
 * with it again and replay the draws. Ranges and empty results are checked apart from that,
 * whatever the seed.
 */
#include "qlcrypt/codec/decimal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlcrypt/platform/clock_random.h"

namespace {

// Builds the string byte by byte, so zero bytes and values above 0x7F can stand in a list without
// ending the text.
std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

// No expected output contains this value, so a byte that still holds it was not written.
constexpr unsigned char kGuard = 0xEE;

TEST(PackedDecimal, Pack) {
  struct Case {
    std::string text;
    int result;
    std::string packed;
  };
  // The long rows stand on both sides of the length limit: 79 digits still pack, into 40 bytes
  // with 09 in front, while 80 are refused. The ":" is the character right after "9".
  const std::vector<Case> cases = {
      {"12345", 3, bytes({0x01, 0x23, 0x45})},
      {"1234", 2, bytes({0x12, 0x34})},
      {"", 0, ""},
      {"7", 1, bytes({0x07})},
      {"12a4", -1, ""},
      {"12 4", -1, ""},
      {"1:", -1, ""},
      {std::string(80, '9'), -1, ""},
      {std::string(79, '9'), 40, bytes({0x09}) + std::string(39, '\x99')},
      {std::string(78, '1'), 39, std::string(39, '\x11')},
      {std::string(1000, '1'), -1, ""},
  };
  for (const auto &c : cases) {
    unsigned char out[48];
    std::memset(out, kGuard, sizeof out);
    EXPECT_EQ(String2PackedDec(c.text.c_str(), out), c.result) << c.text;
    // A result of -1 counts as zero bytes written, so the guard loop then covers the whole buffer.
    const size_t n = c.result > 0 ? static_cast<size_t>(c.result) : 0;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.packed) << c.text;
    for (size_t i = n; i < sizeof out; ++i) ASSERT_EQ(out[i], kGuard) << c.text << " byte " << i;
  }
  unsigned char out[40];
  EXPECT_EQ(String2PackedDec(nullptr, out), -1);
  EXPECT_EQ(String2PackedDec("12", nullptr), -1);
}

TEST(PackedDecimal, Unpack) {
  struct Case {
    std::string packed;
    int size;
    int result;
    std::string text;  // what is written, zero byte included
  };
  // The first two rows differ only in size: with 7 the zero byte fits behind six characters, with
  // 6 it is left out. 1B and B1 put the refused nibble 11 into either half, while 10 passes and
  // gives ":".
  const std::vector<Case> cases = {
      {bytes({0x01, 0x23, 0x45}), 7, 6, std::string("012345\0", 7)},
      {bytes({0x01, 0x23, 0x45}), 6, 6, "012345"},
      {bytes({0x1B}), 8, -1, ""},
      {bytes({0xB1}), 8, -1, ""},
      {bytes({0xA0}), 8, 2, std::string(":0\0", 3)},
      {bytes({0xAA, 0x99}), 4, 4, "::99"},
      {"", 1, 0, std::string("\0", 1)},
      {"", 0, 0, ""},
      // less room than the characters need: refused, nothing written
      {bytes({0x12, 0x34}), 3, -1, ""},
  };
  for (const auto &c : cases) {
    char out[16];
    std::memset(out, static_cast<char>(kGuard), sizeof out);
    const auto *data = reinterpret_cast<const unsigned char *>(c.packed.data());
    EXPECT_EQ(PackedDec2String(data, static_cast<int>(c.packed.size()), out, c.size), c.result)
        << c.size;
    // Compared by length, not as a zero-terminated text, because the expected text may itself end
    // in a zero byte.
    EXPECT_EQ(std::string(out, c.text.size()), c.text) << c.size;
    for (size_t i = c.text.size(); i < sizeof out; ++i)
      ASSERT_EQ(static_cast<unsigned char>(out[i]), kGuard) << c.size << " byte " << i;
  }
  char out[4];
  const unsigned char one = 0x12;
  EXPECT_EQ(PackedDec2String(&one, -1, out, 4), -1);
  EXPECT_EQ(PackedDec2String(nullptr, 1, out, 4), -1);
  EXPECT_EQ(PackedDec2String(&one, 1, nullptr, 4), -1);
}

TEST(PackedDecimal, RoundTrip) {
  const std::string digits = "0123456789876543210";  // odd: comes back with a leading 0
  unsigned char packed[40];
  // The 20 characters leave room to spare, so a zero byte follows them and text can be read as a C
  // string below.
  char text[41];
  const int n = String2PackedDec(digits.c_str(), packed);
  ASSERT_EQ(n, 10);
  ASSERT_EQ(PackedDec2String(packed, n, text, sizeof text), 20);
  EXPECT_EQ(std::string(text), "0" + digits);
}

TEST(DecimalCodes, HexAndCheckSum) {
  EXPECT_EQ(String2BCD(bytes({0x00, 0x9F, 0xAB})), "009FAB");
  EXPECT_EQ(String2BCD(""), "");
  EXPECT_EQ(String2BCD("\xff\x10"), "FF10");

  // 0xFF + 0xFF + 0x01 is 0x1FF, so the sum carries into the third byte.
  EXPECT_EQ(CheckSum(bytes({0xFF, 0xFF, 0x01})), bytes({0x00, 0x00, 0x01, 0xFF}));
  EXPECT_EQ(CheckSum(""), std::string(4, '\0'));
  // 16843010 bytes of 0xFF sum to 2^32 + 254: only the low 32 bits are kept.
  EXPECT_EQ(CheckSum(std::string(16843010, '\xff')), bytes({0x00, 0x00, 0x00, 0xFE}));
}

// The values are the run-time generator's draws after seeding it with the
// tick count. A call that crossed a millisecond is tried again.
template <typename F, typename G>
void expectSeededFromTickCount(F call, G expected) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Equal readings before and after the call mean that it seeded with this very value.
    const uint32_t before = platform::tickCount();
    const auto got = call();
    if (platform::tickCount() != before) continue;
    // Seeding again restarts the sequence, so expected() must make the same draws in the same
    // order as the call did.
    platform::crtSrand(before);
    EXPECT_EQ(got, expected());
    return;
  }
  FAIL() << "the tick count never stood still";
}

TEST(RandomValues, DrawsAfterSeedingWithTheTickCount) {
  expectSeededFromTickCount([] { return MakeRandom(64); },
                            [] {
                              std::string s;
                              for (int i = 0; i < 64; ++i)
                                s += static_cast<char>(platform::crtRand() & 0xFF);
                              return s;
                            });
  expectSeededFromTickCount([] { return MakeRandomInt(1000); },
                            [] { return platform::crtRand() % 1000; });
  expectSeededFromTickCount([] { return MakeRandomInt(0); },
                            [] { return platform::crtRand() % 10; });
  expectSeededFromTickCount([] { return MakeRandomKey(16, true); }, [] {
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::string s;
    for (int i = 0; i < 16; ++i) s += alphabet[platform::crtRand() % 65];
    return s;
  });
}

// These checks hold for whatever tick count the calls happen to seed with.
TEST(RandomValues, RangesAndCounts) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (int i = 0; i < 50; ++i) {
    const int v = MakeRandomInt(0);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 9);
    const std::string key = MakeRandomKey(16, false);
    ASSERT_EQ(key.size(), 16u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
  }
  EXPECT_EQ(MakeRandom(0), "");
  EXPECT_EQ(MakeRandom(-5), "");
  EXPECT_EQ(MakeRandom(3).size(), 3u);
  EXPECT_EQ(MakeRandomKey(0, true), "");
  EXPECT_EQ(MakeRandomKey(-1, true), "");
  EXPECT_GE(MakeRandomInt(-7), 0);  // a draw is never negative
  // The remainder takes the sign of the draw, not of the bound, so a bound of -7 gives 0 to 6.
  EXPECT_LT(MakeRandomInt(-7), 7);
}

}  // namespace
