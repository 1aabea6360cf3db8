#include "codec/base64.h"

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
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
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

int Base64::base64_Decoding(char *str, int str_len, unsigned char *buf, int buf_len) {
  if (!str || str_len <= 0 || !buf) return 0;
  const Tables &t = tables();
  const auto *in = reinterpret_cast<const unsigned char *>(str);
  const auto *end = in + str_len;
  long long room = static_cast<long long>(buf_len) - 2;  // scan runs while count < room
  long long count = 0;
  uint32_t acc = 0;
  int accepted = 0;  // accepted characters modulo 4
  bool endedAtPad = false;
  while (in < end) {
    if (count >= room) break;
    // Four alphabet characters in a row fill a whole group.
    if (accepted == 0 && end - in >= 4) {
      uint32_t n = t.dec[0][in[0]] | t.dec[1][in[1]] | t.dec[2][in[2]] | t.dec[3][in[3]];
      if (!(n & kBad)) {
        buf[count] = static_cast<unsigned char>(n >> 16);
        buf[count + 1] = static_cast<unsigned char>(n >> 8);
        buf[count + 2] = static_cast<unsigned char>(n);
        count += 3;
        in += 4;
        continue;
      }
    }
    unsigned char c = *in;
    uint32_t v = t.dec[3][c];
    if (v != kBad) {
      acc = (acc << 6) | v;
      if (++accepted == 4) {
        buf[count] = static_cast<unsigned char>(acc >> 16);
        buf[count + 1] = static_cast<unsigned char>(acc >> 8);
        buf[count + 2] = static_cast<unsigned char>(acc);
        count += 3;
        acc = 0;
        accepted = 0;
      }
    } else if (c == '=') {
      endedAtPad = true;
      break;
    }
    ++in;
  }
  switch (accepted) {
    case 0:
      return static_cast<int>(count);
    case 2:
      if (!endedAtPad || in + 1 >= end || in[1] != '=') return 0;
      if (count + 1 > buf_len) return 0;
      buf[count] = static_cast<unsigned char>(acc >> 4);
      return static_cast<int>(count + 1);
    case 3:
      if (count + 2 > buf_len) return 0;
      buf[count] = static_cast<unsigned char>(acc >> 10);
      buf[count + 1] = static_cast<unsigned char>(acc >> 2);
      return static_cast<int>(count + 2);
    default:
      return 0;
  }
}

std::string Base64::Encode(const std::string &data) {
  if (data.empty() || data.size() > 0x7FFFFFFFu) return std::string();
  // The encoded text exactly: room for every group and the tail, no terminator.
  size_t len = (data.size() + 2) / 3 * 4;
  if (len > 0x7FFFFFFFu) return std::string();
  std::string out(len, '\0');
  int n = base64_Encoding(reinterpret_cast<unsigned char *>(const_cast<char *>(data.data())),
                          static_cast<int>(data.size()), &out[0], static_cast<int>(len));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64::Decode(const std::string &text) {
  if (text.empty() || text.size() > 0x7FFFFFFFu) return std::string();
  std::string out(text.size(), '\0');
  int n = base64_Decoding(const_cast<char *>(text.data()), static_cast<int>(text.size()),
                          reinterpret_cast<unsigned char *>(&out[0]), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}
