#include "qlcrypt/codec/lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "qlcrypt/text/exception.h"

namespace {

std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

std::string compress(const std::string &in) { return TLzw(1, in).Compress(); }
std::string expand(const std::string &in) { return TLzw(2, in).Expand(); }

// Packs codes the way the stream does: 9 bits at first, one more after each
// bump code, 9 again after a flush code; zero padding at the end.
std::string pack(const std::vector<int> &codes) {
  std::string out;
  int width = 9;
  uint32_t acc = 0;
  int nbits = 0;
  for (int code : codes) {
    for (int i = width - 1; i >= 0; --i) {
      acc = (acc << 1) | ((static_cast<uint32_t>(code) >> i) & 1u);
      if (++nbits == 8) {
        out += static_cast<char>(acc);
        acc = 0;
        nbits = 0;
      }
    }
    if (code == 257) ++width;
    if (code == 258) width = 9;
  }
  if (nbits) out += static_cast<char>(acc << (8 - nbits));
  return out;
}

std::vector<int> repeat(int code, int n) { return std::vector<int>(static_cast<size_t>(n), code); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint64_t fnv1a(const std::string &s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Letters from a 16-letter alphabet drawn with a fixed LCG.
std::string lcgLetters(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto &c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + ((x >> 16) & 15));
  }
  return s;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(rng());
  return s;
}

// Words of a small vocabulary with spaces and line breaks, like a report.
std::string text(size_t n) {
  static const char *words[] = {"account", "amount", "transfer", "bank", "payee", "CNY",
                                "2026-12-17", "balance", "fee", "the", "of", "to", "and"};
  std::mt19937 rng(7);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 13];
    s += rng() % 9 == 0 ? "\r\n" : " ";
  }
  s.resize(n);
  return s;
}

// Text whose longer strings (parent code above 258) take every slot of the
// probe sequence of one home slot in compression's own hash of them (home
// parent ^ spread(byte), probes 1, 2, 3, ... slots on, 512 probes in
// reach): a string with that home then runs out of reach and compression
// searches the dictionary instead until the next reset. Built by following
// the dictionary the way the encoder grows it, with a model of that hash.
std::string crowdedText() {
  constexpr uint32_t kHome = 20000, kReach = 512;
  auto home = [](uint32_t key) { return (key >> 8) ^ (((key & 0xFF) * 0x9E3779B1u) >> 16); };
  std::vector<bool> target(65536, false);
  uint32_t missing = 0;
  for (uint32_t d = 0, i = kHome; d < kReach; i = (i + ++d) & 0xFFFF)
    if (!target[i]) target[i] = true, ++missing;
  std::vector<bool> taken(65536, false);
  bool outOfReach = false;
  auto store = [&](uint32_t key) {
    for (uint32_t d = 0, i = home(key); d < kReach; i = (i + ++d) & 0xFFFF) {
      if (taken[i]) continue;
      taken[i] = true;
      if (target[i]) --missing;
      return;
    }
    outOfReach = true;
  };
  std::unordered_map<uint32_t, uint32_t> dict;
  uint32_t next = 259, cur = 'a';
  std::string s(1, 'a');
  auto append = [&](uint32_t b) {
    s += static_cast<char>(b);
    const uint32_t key = cur << 8 | b;
    auto it = dict.find(key);
    if (it != dict.end()) {
      cur = it->second;
      return;
    }
    if (cur > 258) store(key);
    dict[key] = next++;
    cur = b;
  };
  std::mt19937 rng(3);
  while (!outOfReach && next < 0x8000) {
    uint32_t pick = rng() & 0xFF;
    for (uint32_t z = 0; z < 256; ++z) {
      const uint32_t key = cur << 8 | z;
      if (cur <= 258 ? dict.count(key) != 0
                     : !dict.count(key) && (missing > 0 ? target[home(key)] && !taken[home(key)]
                                                        : home(key) == kHome))
        pick = z;
    }
    append(pick);
  }
  return s;
}

TEST(Lzw, KnownStreams) {
  struct Case {
    const char *name;
    std::string plain;
    std::string stream;
  };
  const std::vector<Case> cases = {
      {"empty", "", bytes({0x80, 0x40, 0x00})},
      {"one byte", "a", bytes({0x30, 0xC0, 0x00})},
      // codes 97 98 259 261 98 256: 261 is read before it is defined.
      {"abababab", "abababab", bytes({0x30, 0x98, 0xA0, 0x70, 0x53, 0x14, 0x00})},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(compress(c.plain), c.stream) << c.name;
    EXPECT_EQ(expand(c.stream), c.plain) << c.name;
  }
}

// 400000 letters make about 130000 codes: bumps at 512 ... 16384 and four
// flushes. Size and hash of the stream come from an independent encoder.
TEST(Lzw, MultiFlushStreamIsExact) {
  const std::string in = lcgLetters(400000);
  const std::string stream = compress(in);
  EXPECT_EQ(stream.size(), 233181u);
  EXPECT_EQ(fnv1a(stream), 0xe33b642c62538075ull);
  EXPECT_EQ(expand(stream), in);
}

// The fallback, its reset at the next flush and the strings after it. Size
// and hash of the stream come from an independent encoder.
TEST(Lzw, CrowdedHashStreamIsExact) {
  const std::string in = crowdedText() + lcgLetters(200000);
  const std::string stream = compress(in);
  EXPECT_EQ(stream.size(), 145702u);
  EXPECT_EQ(fnv1a(stream), 0x5a2b871d31cbb61eull);
  EXPECT_EQ(expand(stream), in);
}

TEST(Lzw, RoundTrips) {
  struct Case {
    const char *name;
    std::string data;
  };
  std::string allBytes;
  for (int r = 0; r < 300; ++r)
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>((b * 7 + r) & 0xFF);
  const std::vector<Case> cases = {
      {"random 3 MiB", randomBytes(3 << 20, 1)},
      {"text 4 MiB", text(4 << 20)},
      {"one byte repeated 5 MiB", std::string(5 << 20, 'a')},  // longest strings
      {"zero bytes", std::string(70000, '\0')},
      {"byte patterns", allBytes},
      {"two bytes", "\xff\x00"},
  };
  for (const auto &c : cases) {
    const std::string stream = compress(c.data);
    EXPECT_EQ(expand(stream), c.data) << c.name;
  }
}

TEST(Lzw, ModesRestrictTheDirection) {
  const std::string stream = compress("hello");
  EXPECT_EQ(TLzw(1, stream).Expand(), "");
  EXPECT_EQ(TLzw(2, "hello").Compress(), "");
  for (int mode : {0, 3, -1}) {
    EXPECT_EQ(TLzw(mode, "hello").Compress(), stream) << mode;
    EXPECT_EQ(TLzw(mode, stream).Expand(), "hello") << mode;
  }
}

TEST(Lzw, CallsAndCopiesGiveTheSameResult) {
  const std::string in = lcgLetters(100000);
  TLzw a(0, in);
  const std::string first = a.Compress();
  EXPECT_EQ(a.Compress(), first);
  TLzw copy(a);
  EXPECT_EQ(copy.Compress(), first);
  TLzw assigned(2, "x");
  assigned = a;
  EXPECT_EQ(assigned.Compress(), first);

  TLzw e(2, first);
  EXPECT_EQ(e.Expand(), in);
  EXPECT_EQ(e.Expand(), in);
}

TEST(Lzw, CutStreamsExpandToNothing) {
  for (const std::string &in : {std::string(), std::string("abababab"), text(3000)}) {
    const std::string stream = compress(in);
    for (size_t n = 0; n < stream.size(); ++n)
      ASSERT_EQ(expand(stream.substr(0, n)), "") << in.size() << " cut at " << n;
  }
}

TEST(Lzw, DamagedStreams) {
  struct Case {
    const char *name;
    std::vector<int> codes;
    std::string expected;
  };
  // 'a', n bump codes, then 'b' in the width they leave
  auto bumps = [](int n) {
    return std::vector<int>{97} + repeat(257, n) + std::vector<int>{98, 256};
  };
  const std::vector<Case> cases = {
      // A code the dictionary never held expands like a code read just
      // before its definition: wrong, but not an error.
      {"undefined code", {97, 300, 256}, "aaa"},
      {"six bumps reach 15 bits", bumps(6), "ab"},
      {"a seventh bump is damage", bumps(7), ""},
      // 32510 codes fill the dictionary up to code 0x7FFF; one more needs a
      // flush, which the stream lacks.
      {"dictionary full", repeat(97, 32510) + std::vector<int>{256}, std::string(32510, 'a')},
      {"dictionary overrun", repeat(97, 32511) + std::vector<int>{256}, ""},
      {"flush then end", {97, 258, 98, 256}, "ab"},
      {"control code first", {258, 98, 256}, "\x02" "b"},
  };
  for (const auto &c : cases) EXPECT_EQ(expand(pack(c.codes)), c.expected) << c.name;

  // Slot 260 gets parent 300 (read while undefined), slot 300 later gets
  // parent 260: walked through their parents the two strings would end in
  // each other. The expansion still ends, with bytes of the stream only.
  const std::string loop = expand(
      pack(std::vector<int>{97, 300, 259} + repeat(97, 38) + std::vector<int>{260, 97, 300, 256}));
  EXPECT_FALSE(loop.empty());
  EXPECT_EQ(loop.find_first_not_of('a'), std::string::npos);
}

// The protected steps, as a derived class sees them.
class LzwSteps : public TLzw {
 public:
  using TLzw::TLzw;
  using TLzw::DICT;
  using TLzw::find_child_node;
  using TLzw::InitDict;
  using TLzw::InputBits;

  // Builds the dictionary of compressing in through the steps alone:
  // look up each string with find_child_node, store new ones in the free
  // slot it gives, reset when the codes run out.
  void BuildDictionary(const std::string &in) {
    InitDict();
    if (in.empty()) return;
    int code = static_cast<unsigned char>(in[0]);
    int next = kFirstCode;
    for (size_t i = 1; i < in.size(); ++i) {
      const int x = static_cast<unsigned char>(in[i]);
      TDictElem &e = DICT(find_child_node(code, x));
      if (e.code_value != -1) {
        code = e.code_value;
        continue;
      }
      e.code_value = next++;
      e.parent_code = code;
      e.character = static_cast<unsigned char>(x);
      if (next > kMaxCode) {
        InitDict();
        next = kFirstCode;
      }
      code = x;
    }
  }
};

// Compress finds strings through tables of its own; the dictionary it
// leaves must still be slot for slot the one the steps build: the same free
// slots, and the same code, parent and byte in every other slot.
TEST(Lzw, CompressLeavesTheStepsDictionary) {
  struct Case {
    const char *name;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"short text", text(3000)},                   // no reset
      {"four resets", lcgLetters(400000)},           // ends in the middle of a dictionary
      {"random, many resets", randomBytes(1 << 20, 5)},  // mostly strings of two bytes
      {"ends in a crowded hash", crowdedText()},
  };
  for (const auto &c : cases) {
    LzwSteps compressor(1, c.data);
    LzwSteps steps(1, c.data);
    for (int call = 1; call <= 2; ++call) {  // a second call starts from what the first left
      compressor.Compress();
      steps.BuildDictionary(c.data);
      int differ = 0, first = -1;
      for (int i = 0; i < TLzw::kTableSize; ++i) {
        const TDictElem &a = compressor.DICT(i), &b = steps.DICT(i);
        if (a.code_value != b.code_value ||
            (a.code_value != -1 && (a.parent_code != b.parent_code || a.character != b.character))) {
          if (differ++ == 0) first = i;
        }
      }
      EXPECT_EQ(differ, 0) << c.name << ", call " << call << ", first at slot " << first;
      EXPECT_EQ(compressor.find_child_node('t', 'h'), steps.find_child_node('t', 'h')) << c.name;
    }
  }
}

TEST(Lzw, ProtectedStepsFromADerivedClass) {
  LzwSteps steps(0, bytes({0x30, 0xC0, 0x00}));
  EXPECT_EQ(steps.InputBits(9), 97);
  EXPECT_EQ(steps.InputBits(9), 256);
  EXPECT_THROW(steps.InputBits(9), TException);  // 6 padding bits are left
  // a free table: each string lands on its home slot (byte << 7) ^ parent
  EXPECT_EQ(steps.find_child_node(97, 'b'), ('b' << 7) ^ 97);
  EXPECT_EQ(steps.find_child_node(0, 0), 0);
  EXPECT_EQ(steps.DICT(5).code_value, -1);
}

// Garbage must end and stay inside its buffers (the sanitizer build checks).
TEST(Lzw, GarbageEnds) {
  std::mt19937 rng(99);
  for (int i = 0; i < 300; ++i) {
    const std::string junk = randomBytes(1 + rng() % 5000, rng());
    // every code of at least 9 bits gives one string of less than 2^16 bytes
    EXPECT_LE(expand(junk).size(), (junk.size() * 8 / 9 + 1) * 65536);
  }
  // Codes just below, at and past the growing end of the dictionary make
  // long strings and strings read before their definition.
  for (int i = 0; i < 50; ++i) {
    std::vector<int> codes = {static_cast<int>(rng() % 256)};
    for (int k = 0; k < 3000; ++k)
      codes.push_back(259 + static_cast<int>(rng() % (k < 250 ? k + 3 : 253)));
    codes.push_back(256);
    EXPECT_FALSE(expand(pack(codes)).empty());
  }
}

}  // namespace
