#include "qlcrypt/codec/base64.h"

#include "qlcrypt/codec/internal/base64_simd.h"
#include "qlcrypt/platform/internal/byte_order.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

constexpr uint32_t kBad = 0x80000000u;

struct Tables {
  // Two output characters for each 12-bit value.
  std::array<uint16_t, 4096> pair;
  // Value of a character shifted into place for each of the 4 positions of a
  // group, kBad for characters outside the alphabet.
  std::array<std::array<uint32_t, 256>, 4> dec;

  Tables() {
    for (int i = 0; i < 4096; ++i) {
      unsigned char two[2] = {static_cast<unsigned char>(kAlphabet[i >> 6]),
                              static_cast<unsigned char>(kAlphabet[i & 63])};
      std::memcpy(&pair[static_cast<size_t>(i)], two, 2);
    }
    for (int pos = 0; pos < 4; ++pos)
      for (int c = 0; c < 256; ++c) dec[pos][static_cast<size_t>(c)] = kBad;
    for (int v = 0; v < 64; ++v) {
      auto c = static_cast<unsigned char>(kAlphabet[v]);
      for (int pos = 0; pos < 4; ++pos)
        dec[pos][c] = static_cast<uint32_t>(v) << (18 - 6 * pos);
    }
  }
};

void store24(unsigned char *out, uint32_t n) {
  out[0] = static_cast<unsigned char>(n >> 16);
  out[1] = static_cast<unsigned char>(n >> 8);
  out[2] = static_cast<unsigned char>(n);
}

const Tables &tables() {
  static const Tables t;
  return t;
}

}  // namespace

int Base64::IndexOfTAB(unsigned char c) {
  uint32_t v = tables().dec[3][c];
  return v == kBad ? 65 : static_cast<int>(v);
}

int Base64::base64_Encoding(unsigned char *data, int data_len, char *buf, int buf_len) {
  if (!data || data_len <= 0 || !buf || buf_len <= 0) return 0;
  const Tables &t = tables();
  const unsigned char *in = data;
  size_t left = static_cast<size_t>(data_len);
  // Whole groups while 4 characters of room remain before each.
  size_t roomGroups = static_cast<size_t>(buf_len) / 4;
  size_t groups = left / 3;
  if (groups > roomGroups) return 0;  // the loop would stop with 3 or more bytes left
  char *out = buf;
  size_t g = 0;
  if (groups >= 12 && base64_simd::available()) {
    // Two groups first, so the vector loads may start 4 bytes early.
    for (; g < 2; ++g, in += 3, out += 4) {
      uint32_t n = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
      std::memcpy(out, &t.pair[n >> 12], 2);
      std::memcpy(out + 2, &t.pair[n & 0xFFF], 2);
    }
    size_t readable = static_cast<size_t>(data_len) - g * 3;
    size_t blocks = readable >= 28 ? (readable - 28) / 24 + 1 : 0;
    if (blocks > (groups - g) / 8) blocks = (groups - g) / 8;
    base64_simd::encodeBlocks(in, blocks, out);
    g += blocks * 8;
    in += blocks * 24;
    out += blocks * 32;
  }
  // Two groups per step from one 8-byte load (2 bytes of it unused, so the
  // step needs 8 bytes of input left).
  for (; g + 2 < groups; g += 2, in += 6, out += 8) {
    uint64_t n = platform::loadBigEndian64(in);
    uint32_t a = static_cast<uint32_t>(n >> 40);
    uint32_t b = static_cast<uint32_t>(n >> 16) & 0xFFFFFF;
    uint16_t chars[4] = {t.pair[a >> 12], t.pair[a & 0xFFF], t.pair[b >> 12], t.pair[b & 0xFFF]};
    std::memcpy(out, chars, 8);
  }
  for (; g < groups; ++g, in += 3, out += 4) {
    uint32_t n = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    std::memcpy(out, &t.pair[n >> 12], 2);
    std::memcpy(out + 2, &t.pair[n & 0xFFF], 2);
  }
  left -= groups * 3;
  size_t len = groups * 4;
  if (left > 0) {
    // The tail needs 4 characters of room like any group.
    if (len + 4 > static_cast<size_t>(buf_len)) return 0;
    unsigned b0 = in[0];
    if (left == 1) {
      out[0] = kAlphabet[b0 >> 2];
      out[1] = kAlphabet[(b0 & 3) << 4];
      out[2] = '=';
    } else {
      unsigned b1 = in[1];
      out[0] = kAlphabet[b0 >> 2];
      out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
      out[2] = kAlphabet[(b1 & 15) << 2];
    }
    out[3] = '=';
    len += 4;
  }
  if (len < static_cast<size_t>(buf_len) - 1) buf[len] = '\0';
  return static_cast<int>(len);
}

namespace {

// Output straight into the caller's buffer.
struct BufferSink {
  unsigned char *buf;
  unsigned char *at(long long count, size_t = 0) { return buf + count; }
  static constexpr size_t kMaxRun = static_cast<size_t>(-1);
};

// Output through a small buffer appended to a string in whole chunks, so the
// string is written once and never zero-filled first.
struct StringSink {
  explicit StringSink(std::string &o) : out(o) {}
  std::string &out;
  long long flushed = 0;
  static constexpr size_t kMaxRun = 6144;  // bytes one at() call may be asked for
  unsigned char chunk[kMaxRun + 64];
  unsigned char *at(long long count, size_t need = 8) {
    long long off = count - flushed;
    if (off + static_cast<long long>(need) > static_cast<long long>(sizeof chunk)) {
      out.append(reinterpret_cast<char *>(chunk), static_cast<size_t>(off));
      flushed = count;
      off = 0;
    }
    return chunk + off;
  }
  void finish(long long count) {
    out.append(reinterpret_cast<char *>(chunk), static_cast<size_t>(count - flushed));
  }
};

// A character of the text as the tables take it: bytes as they are, a wide
// unit above 0x7F as 0x80, which is neither in the alphabet nor "=".
inline unsigned char charOf(unsigned char c) { return c; }
inline unsigned char charOf(char16_t c) { return c < 0x80 ? static_cast<unsigned char>(c) : 0x80; }

// Two whole groups (8 characters) from in: false when one of them is outside
// the alphabet.
inline bool twoGroups(const Tables &t, const unsigned char *in, uint32_t &a, uint32_t &b) {
  uint64_t w;
  std::memcpy(&w, in, 8);
  if (QL_HOST_BIG_ENDIAN) w = QL_BSWAP64(w);  // the first character in the low byte
  a = t.dec[0][w & 0xFF] | t.dec[1][(w >> 8) & 0xFF] | t.dec[2][(w >> 16) & 0xFF] | t.dec[3][(w >> 24) & 0xFF];
  b = t.dec[0][(w >> 32) & 0xFF] | t.dec[1][(w >> 40) & 0xFF] | t.dec[2][(w >> 48) & 0xFF] | t.dec[3][w >> 56];
  return !((a | b) & kBad);
}
inline bool twoGroups(const Tables &t, const char16_t *in, uint32_t &a, uint32_t &b) {
  a = t.dec[0][charOf(in[0])] | t.dec[1][charOf(in[1])] | t.dec[2][charOf(in[2])] | t.dec[3][charOf(in[3])];
  b = t.dec[0][charOf(in[4])] | t.dec[1][charOf(in[5])] | t.dec[2][charOf(in[6])] | t.dec[3][charOf(in[7])];
  return !((a | b) & kBad);
}

// The vector kernel over blocks of 32 characters; wide units are narrowed
// through a small buffer first, so the call takes at most kWideBlocks.
constexpr long long kWideBlocks = 64;
inline size_t decodeBlocksOf(const unsigned char *in, size_t blocks, unsigned char *out) {
  return base64_simd::decodeBlocks(in, blocks, out);
}
inline size_t decodeBlocksOf(const char16_t *in, size_t blocks, unsigned char *out) {
  unsigned char narrow[kWideBlocks * 32];
  for (size_t i = 0; i < blocks * 32; i += 4) {
    // Four ASCII units at a time (host order in, host order out); others
    // one by one.
    uint64_t u;
    std::memcpy(&u, in + i, 8);
    if (u & 0xFF80FF80FF80FF80u) {
      for (size_t k = i; k < i + 4; ++k) narrow[k] = charOf(in[k]);
      continue;
    }
    const uint32_t c = static_cast<uint32_t>((u & 0xFF) | ((u >> 8) & 0xFF00) | ((u >> 16) & 0xFF0000) |
                                             ((u >> 24) & 0xFF000000));
    std::memcpy(narrow + i, &c, 4);
  }
  return base64_simd::decodeBlocks(narrow, blocks, out);
}

// The decoding scan. The room rule is checked before each character: the
// scan runs while the output count is below bufLen - 2.
template <typename Unit, typename Sink>
long long decodeScan(const Unit *in, const Unit *end, long long bufLen, Sink &sink) {
  constexpr long long kRunBlocks = static_cast<long long>(Sink::kMaxRun / 24);
  constexpr long long maxBlocks = sizeof(Unit) == 1 || kRunBlocks < kWideBlocks ? kRunBlocks : kWideBlocks;
  const Tables &t = tables();
  const long long room = bufLen - 2;
  long long count = 0;
  uint32_t acc = 0;
  int accepted = 0;  // accepted characters modulo 4
  bool endedAtPad = false;
  const bool simd = base64_simd::available();
  for (;;) {
    // Blocks of 8 whole groups while the room check before each of their
    // characters is sure to pass (count + 21 < room before the last group).
    if (simd) {
      for (;;) {
        long long byInput = (end - in) / 32;
        long long byRoom = room - count > 21 ? (room - count - 22) / 24 + 1 : 0;
        long long blocks = byInput < byRoom ? byInput : byRoom;
        if (blocks > maxBlocks) blocks = maxBlocks;
        if (blocks <= 0) break;
        size_t done = decodeBlocksOf(in, static_cast<size_t>(blocks), sink.at(count, static_cast<size_t>(blocks) * 24));
        in += done * 32;
        count += static_cast<long long>(done) * 24;
        if (done < static_cast<size_t>(blocks)) break;
      }
    }
    // Whole groups of alphabet characters, two at a time, while the room
    // check before each of their characters is sure to pass.
    while (end - in >= 8 && count + 3 < room) {
      uint32_t a, b;
      if (!twoGroups(t, in, a, b)) break;
      unsigned char *o = sink.at(count);
      store24(o, a);
      store24(o + 3, b);
      count += 6;
      in += 8;
    }
    // One character at a time up to the next whole group (or the end).
    bool fast = false;
    while (in < end && !fast) {
      if (count >= room) break;
      unsigned char c = charOf(*in);
      uint32_t v = t.dec[3][c];
      if (v != kBad) {
        acc = (acc << 6) | v;
        if (++accepted == 4) {
          store24(sink.at(count), acc);
          count += 3;
          acc = 0;
          accepted = 0;
          fast = true;
        }
      } else if (c == '=') {
        endedAtPad = true;
        break;
      }
      ++in;
    }
    if (!fast) break;
  }
  switch (accepted) {
    case 0:
      return count;
    case 2: {
      if (!endedAtPad || in + 1 >= end || charOf(in[1]) != '=') return 0;
      sink.at(count)[0] = static_cast<unsigned char>(acc >> 4);
      return count + 1;
    }
    case 3: {
      unsigned char *o = sink.at(count);
      o[0] = static_cast<unsigned char>(acc >> 10);
      o[1] = static_cast<unsigned char>(acc >> 2);
      return count + 2;
    }
    default:
      return 0;
  }
}

}  // namespace

int Base64::base64_Decoding(char *str, int str_len, unsigned char *buf, int buf_len) {
  if (!str || str_len <= 0 || !buf) return 0;
  const auto *in = reinterpret_cast<const unsigned char *>(str);
  BufferSink sink{buf};
  return static_cast<int>(decodeScan(in, in + str_len, buf_len, sink));
}

std::string Base64::Encode(const std::string &data) {
  if (data.empty() || data.size() > 0x7FFFFFFFu) return std::string();
  size_t len = (data.size() + 2) / 3 * 4;
  std::string out;
  out.reserve(len);
  // Whole groups in chunks through a small buffer, then the tail: the same
  // text as one call over the whole input, written once.
  constexpr size_t kChunkIn = 6144;
  char chunk[kChunkIn / 3 * 4 + 8];
  auto *in = reinterpret_cast<unsigned char *>(const_cast<char *>(data.data()));
  size_t left = data.size();
  while (left > 0) {
    size_t take = left > kChunkIn ? kChunkIn : left;
    int n = base64_Encoding(in, static_cast<int>(take), chunk, static_cast<int>(sizeof chunk));
    if (n <= 0) return std::string();
    out.append(chunk, static_cast<size_t>(n));
    in += take;
    left -= take;
  }
  return out;
}

std::string Base64::Decode(const std::string &text) {
  if (text.empty() || text.size() > 0x7FFFFFFFu) return std::string();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  StringSink sink(out);
  const auto *in = reinterpret_cast<const unsigned char *>(text.data());
  long long n = decodeScan(in, in + text.size(), static_cast<long long>(text.size()), sink);
  if (n <= 0) return std::string();
  sink.finish(n);
  return out;
}

void Base64::EncodeTo(const unsigned char *data, size_t n, char16_t *out) {
  if (!data || n == 0 || n > 0x7FFFFFFFu) return;
  // As Encode: whole groups in chunks through a small buffer, then the tail.
  constexpr size_t kChunkIn = 6144;
  char chunk[kChunkIn / 3 * 4 + 8];
  auto *in = const_cast<unsigned char *>(data);
  while (n > 0) {
    size_t take = n > kChunkIn ? kChunkIn : n;
    const size_t len = static_cast<size_t>(base64_Encoding(in, static_cast<int>(take), chunk, static_cast<int>(sizeof chunk)));
    size_t i = 0;
    // Four characters into four units per step: each byte moved into the
    // low half of its unit (the same in either byte order, loaded and
    // stored in the host's).
    for (; i + 4 <= len; i += 4) {
      uint32_t c;
      std::memcpy(&c, chunk + i, 4);
      const uint64_t x = c;
      const uint64_t units = (x & 0xFF) | ((x & 0xFF00) << 8) | ((x & 0xFF0000) << 16) | ((x & 0xFF000000) << 24);
      std::memcpy(out + i, &units, 8);
    }
    for (; i < len; ++i) out[i] = static_cast<unsigned char>(chunk[i]);
    out += len;
    in += take;
    n -= take;
  }
}

size_t Base64::DecodeTo(const char16_t *text, size_t len, unsigned char *buf) {
  if (!text || !buf || len == 0 || len > 0x7FFFFFFFu) return 0;
  BufferSink sink{buf};
  long long n = decodeScan(text, text + len, static_cast<long long>(len), sink);
  return n > 0 ? static_cast<size_t>(n) : 0;
}
