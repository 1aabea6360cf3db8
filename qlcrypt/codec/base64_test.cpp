#include "qlcrypt/codec/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(Base64, EncodeTable) {
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xff\xfe\xfd", "//79"},
      {"\xfb\xef", "++8="},
  };
  for (const auto &c : cases) EXPECT_EQ(Base64::Encode(c.in), c.out) << c.in;
}

TEST(Base64, DecodeTable) {
  const std::vector<Case> cases = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YWI", "ab"},          // three characters need no padding
      {"YQ==", "a"},
      {"YQ", ""},             // two characters: too little room to start
      {"Y", ""},
      {"", ""},
      {"YW\r\nJj", "abc"},    // characters outside the alphabet are skipped
      {"Y W J j", "abc"},
      {"YWJj=ZGVm", "abc"},   // the first "=" ends the text
      {"YWJjYQ", ""},         // two-character tail without "=="
      {"YWJjYQ=", ""},        // one "=" is not enough after two characters
      {"YWJjYQ==", "abca"},
      {"YWJjY", "abc"},       // room runs out (5 - 2) before the fifth character
      {"YWJjZGVmZ", ""},      // one character over
      {"YWJjYWI", "abcab"},
      {"//79", "\xff\xfe\xfd"},
      {"AAAA", std::string("\0\0\0", 3)},
      {"====", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(Base64::Decode(c.in), c.out) << c.in;
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::mt19937 rng(7);
  for (size_t n = 1; n < 300; ++n) {
    std::string s(n, '\0');
    for (auto &ch : s) ch = static_cast<char>(rng());
    std::string e = Base64::Encode(s);
    ASSERT_EQ(e.size(), (n + 2) / 3 * 4);
    ASSERT_EQ(Base64::Decode(e), s) << n;
  }
}

// Room rules of the encoder: 4 characters per group, a zero byte only when
// it fits below buf_len - 1.
TEST(Base64, EncodingRoom) {
  unsigned char six[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  struct Room {
    int bufLen;
    int result;
    bool zero;
  };
  for (Room r : {Room{8, 8, false}, Room{9, 8, false}, Room{10, 8, true}, Room{7, 0, false}, Room{4, 0, false}}) {
    std::vector<char> buf(static_cast<size_t>(r.bufLen) + 4, 'X');
    EXPECT_EQ(Base64::base64_Encoding(six, 6, buf.data(), r.bufLen), r.result) << r.bufLen;
    if (r.result) {
      EXPECT_EQ(std::string(buf.data(), 8), "YWJjZGVm");
      EXPECT_EQ(buf[8] == '\0', r.zero) << r.bufLen;
    }
    // Nothing is written past the buffer.
    for (size_t i = static_cast<size_t>(r.bufLen); i < buf.size(); ++i) EXPECT_EQ(buf[i], 'X') << r.bufLen;
  }
}

TEST(Base64, TailWithoutRoomFailsInsteadOfOverrunning) {
  unsigned char four[4] = {'a', 'b', 'c', 'd'};
  std::vector<char> buf(8);
  EXPECT_EQ(Base64::base64_Encoding(four, 4, buf.data(), 7), 0);  // one group fits, the tail would not
  EXPECT_EQ(Base64::base64_Encoding(four, 4, buf.data(), 8), 8);
}

TEST(Base64, DecodingStopsQuietlyWithoutRoom) {
  char text[] = "YWJjZGVmZ2hp";  // "abcdefghi"
  unsigned char buf[16];
  // The scan runs while the output count is below buf_len - 2.
  EXPECT_EQ(Base64::base64_Decoding(text, 12, buf, 5), 3);
  EXPECT_EQ(Base64::base64_Decoding(text, 12, buf, 6), 6);
  EXPECT_EQ(Base64::base64_Decoding(text, 12, buf, 2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 6), "abcdef");
}

TEST(Base64, BadArgumentsFail) {
  unsigned char data[3] = {1, 2, 3};
  char text[8] = "AQID";
  char out[16];
  unsigned char bytes[16];
  EXPECT_EQ(Base64::base64_Encoding(nullptr, 3, out, 16), 0);
  EXPECT_EQ(Base64::base64_Encoding(data, 0, out, 16), 0);
  EXPECT_EQ(Base64::base64_Encoding(data, -1, out, 16), 0);
  EXPECT_EQ(Base64::base64_Encoding(data, 3, nullptr, 16), 0);
  EXPECT_EQ(Base64::base64_Encoding(data, 3, out, -5), 0);
  EXPECT_EQ(Base64::base64_Decoding(nullptr, 4, bytes, 16), 0);
  EXPECT_EQ(Base64::base64_Decoding(text, 0, bytes, 16), 0);
  EXPECT_EQ(Base64::base64_Decoding(text, -4, bytes, 16), 0);
  EXPECT_EQ(Base64::base64_Decoding(text, 4, nullptr, 16), 0);
  EXPECT_EQ(Base64::base64_Decoding(text, 4, bytes, -1), 0);
  EXPECT_EQ(Base64::base64_Decoding(text, 4, bytes, 16), 3);
}

// The decoder reads only the given characters, not up to a terminator.
TEST(Base64, DecodingReadsOnlyStrLen) {
  std::string text = "YWJjZGVm";
  std::vector<char> exact(text.begin(), text.end());  // no terminator behind it
  unsigned char buf[16];
  EXPECT_EQ(Base64::base64_Decoding(exact.data(), 4, buf, 16), 3);
  EXPECT_EQ(Base64::base64_Decoding(exact.data(), 8, buf, 16), 6);
}

}  // namespace

#include <openssl/evp.h>

namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto &ch : s) ch = static_cast<char>(rng());
  return s;
}

std::string opensslEncode(const std::string &s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                          reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Long inputs take the vector paths; OpenSSL's codec is the reference.
TEST(Base64, LongInputsMatchOpenSSL) {
  for (size_t n : {100u, 1000u, 4095u, 6144u, 6145u, 70001u, 1u << 20}) {
    std::string raw = randomBytes(n, static_cast<unsigned>(n));
    std::string text = Base64::Encode(raw);
    ASSERT_EQ(text, opensslEncode(raw)) << n;
    ASSERT_EQ(Base64::Decode(text), raw) << n;
  }
}

// A character outside the alphabet anywhere in a long text is skipped, and a
// "=" anywhere ends the text there, whichever path meets it.
TEST(Base64, StrayCharactersAnywhereInLongText) {
  std::string raw = randomBytes(300, 5);
  std::string text = Base64::Encode(raw);  // 400 characters, no padding
  for (size_t pos = 0; pos <= text.size(); pos += 7) {
    for (char stray : {'\n', ' ', '*', '\x80', '\xff', '\0', '-', '_'}) {
      std::string t = text;
      t.insert(pos, 1, stray);
      ASSERT_EQ(Base64::Decode(t), raw) << pos << " " << int(stray);
    }
    std::string cut = text;
    cut.insert(pos, 1, '=');
    std::string expected = pos % 4 == 0 ? raw.substr(0, pos / 4 * 3) : std::string();
    if (pos % 4 == 3) expected = raw.substr(0, pos / 4 * 3 + 2);  // three characters need no padding
    ASSERT_EQ(Base64::Decode(cut), expected) << pos;
  }
}

}  // namespace

#include "qlcrypt/codec/internal/base64_simd.h"

namespace {

// The codec's results on the portable path and on the vector kernels of this
// processor (AVX2 on x86-64, NEON on 64-bit ARM; none: both are the portable
// path), for the same inputs.
struct BothPaths {
  template <typename F>
  static auto run(F f) {
    base64_simd::usePortable(true);
    auto portable = f();
    base64_simd::usePortable(false);
    return std::make_pair(portable, f());
  }
};

struct BufferResult {
  int result;
  std::string bytes;  // the whole buffer, to see writes past the result too
  bool operator==(const BufferResult &o) const { return result == o.result && bytes == o.bytes; }
};

BufferResult encodeInto(const std::string &raw, int room) {
  std::string data = raw;
  std::string buf(static_cast<size_t>(room) + 8, 'X');
  int n = Base64::base64_Encoding(reinterpret_cast<unsigned char *>(&data[0]), static_cast<int>(data.size()), &buf[0],
                                  room);
  return {n, buf};
}

BufferResult decodeInto(const std::string &text, int room) {
  std::string t = text;
  std::string buf(static_cast<size_t>(room) + 8, 'X');
  int n = Base64::base64_Decoding(&t[0], static_cast<int>(t.size()), reinterpret_cast<unsigned char *>(&buf[0]), room);
  return {n, buf};
}

TEST(Base64, VectorKernelsGiveThePortableBytes) {
  RecordProperty("kernels", *base64_simd::kernels() ? base64_simd::kernels() : "none");
  // Lengths around the kernels' blocks (24 bytes in, 32 characters out; two
  // at a time on ARM) and the string forms' chunks (6144 bytes).
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {6143u, 6144u, 6145u, 12289u, 65536u + 7u}) lengths.push_back(n);
  for (size_t n : lengths) {
    const std::string raw = randomBytes(n, static_cast<unsigned>(n) + 11);
    auto encoded = BothPaths::run([&] { return Base64::Encode(raw); });
    ASSERT_EQ(encoded.first, encoded.second) << n;
    auto decoded = BothPaths::run([&] { return Base64::Decode(encoded.first); });
    ASSERT_EQ(decoded.first, raw) << n;
    ASSERT_EQ(decoded.second, raw) << n;
  }
  // The buffer forms with every room around what the result needs.
  for (size_t n : {50u, 96u, 200u}) {
    const std::string raw = randomBytes(n, static_cast<unsigned>(n));
    const std::string text = Base64::Encode(raw);
    const int need = static_cast<int>(text.size());
    for (int room = need - 40; room <= need + 3; ++room) {
      auto e = BothPaths::run([&] { return encodeInto(raw, room); });
      ASSERT_EQ(e.first, e.second) << n << " " << room;
    }
    for (int room = static_cast<int>(n) - 40; room <= static_cast<int>(n) + 3; ++room) {
      auto d = BothPaths::run([&] { return decodeInto(text, room); });
      ASSERT_EQ(d.first, d.second) << n << " " << room;
    }
  }
}

// Every byte value at every place of the first blocks: a vector block
// holding anything but the alphabet is left to the portable code, which
// skips it or ends the text at "=".
TEST(Base64, VectorKernelsLeaveEveryOtherByteToThePortableCode) {
  const std::string raw = randomBytes(150, 3);
  const std::string text = Base64::Encode(raw);  // 200 characters
  for (size_t pos = 0; pos < 136; ++pos) {
    for (int c = 0; c < 256; ++c) {
      std::string t = text;
      t[pos] = static_cast<char>(c);
      auto d = BothPaths::run([&] { return Base64::Decode(t); });
      ASSERT_EQ(d.first, d.second) << pos << " " << c;
    }
  }
}

}  // namespace

namespace {

// The wide forms: the text of Encode unit for character, and Decode of a
// text read unit for character, where a unit above ASCII is outside the
// alphabet (never the character of its low byte).
std::u16string widened(const std::string &text) {
  std::u16string w;
  for (unsigned char c : text) w += static_cast<char16_t>(c);
  return w;
}

std::u16string encodeWide(const std::string &raw) {
  std::u16string out(Base64::EncodedLength(raw.size()), u'\0');
  Base64::EncodeTo(reinterpret_cast<const unsigned char *>(raw.data()), raw.size(), &out[0]);
  return out;
}

std::string decodeWide(const std::u16string &text) {
  std::string buf(Base64::DecodedRoom(text.size()), 'X');
  size_t n = Base64::DecodeTo(text.data(), text.size(), reinterpret_cast<unsigned char *>(&buf[0]));
  EXPECT_LE(n, buf.size());
  return buf.substr(0, n);
}

TEST(Base64, WideFormsGiveTheBytesOfTheStringForms) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (size_t n : {6143u, 6144u, 6145u, 65536u + 7u, (3u << 20) + 1u}) lengths.push_back(n);
  for (size_t n : lengths) {
    const std::string raw = randomBytes(n, static_cast<unsigned>(n) + 3);
    auto encoded = BothPaths::run([&] { return encodeWide(raw); });
    ASSERT_EQ(widened(Base64::Encode(raw)), encoded.first) << n;
    ASSERT_EQ(encoded.first, encoded.second) << n;
    auto decoded = BothPaths::run([&] { return decodeWide(encoded.first); });
    ASSERT_EQ(raw, decoded.first) << n;
    ASSERT_EQ(raw, decoded.second) << n;
  }
  // The texts of the byte table, and strays at every place of a long text.
  for (const char *text : {"YWJj", "YWI=", "YWI", "YQ==", "YQ", "Y", "YW\r\nJj", "YWJj=ZGVm", "YWJjYQ", "YWJjYQ=",
                           "YWJjYQ==", "YWJjY", "YWJjZGVmZ", "====", ""})
    EXPECT_EQ(Base64::Decode(text), decodeWide(widened(text))) << text;
  const std::string raw = randomBytes(300, 9);
  const std::string text = Base64::Encode(raw);
  for (size_t pos = 0; pos <= text.size(); pos += 5)
    for (char stray : {'\n', '*', '\x80', '\xff', '\0', '='}) {
      std::string t = text;
      t.insert(pos, 1, stray);
      auto d = BothPaths::run([&] { return decodeWide(widened(t)); });
      ASSERT_EQ(Base64::Decode(t), d.first) << pos << " " << int(stray);
      ASSERT_EQ(d.first, d.second) << pos << " " << int(stray);
    }
  // Units above ASCII whose low byte is in the alphabet, or is "=", are
  // skipped like any other character outside it.
  for (char16_t unit : {u'\u0141', u'\u013d', u'\u4e2d', u'\uff21', u'\u00c1'}) {
    for (size_t pos = 0; pos <= 64; pos += 3) {
      std::u16string t = widened(text);
      t.insert(pos, 1, unit);
      ASSERT_EQ(raw, decodeWide(t)) << pos << " " << int(unit);
    }
  }
  EXPECT_EQ(0u, Base64::DecodeTo(nullptr, 4, nullptr));
}

}  // namespace
