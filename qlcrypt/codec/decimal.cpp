/*
 * Converts between digit text, packed nibbles and hexadecimal, sums bytes, and draws pseudo-random
 * values. The two packed-decimal converters check the whole input before the first write, so a -1
 * leaves the output as it was. The random functions share the run-time generator's state: each
 * reseeds it through seedFromTickCount before anything else, so even a call that returns an empty
 * string restarts the sequence.
 */
#include "qlcrypt/codec/decimal.h"

#include <cstdint>
#include <cstring>

#include "qlcrypt/platform/clock_random.h"

namespace {

constexpr size_t kMaxDigits = 80;  // a text of this length or more is refused
const char kHex[] = "0123456789ABCDEF";
const char kKeyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
// Counts the characters without the literal's closing zero byte, which a draw must not pick.
constexpr int kKeyAlphabetSize = 65;

void seedFromTickCount() { platform::crtSrand(platform::tickCount()); }

}  // namespace

int String2PackedDec(const char *text, unsigned char *out) {
  if (!text || !out) return -1;
  const size_t len = strnlen(text, kMaxDigits);
  if (len >= kMaxDigits) return -1;
  for (size_t i = 0; i < len; ++i)
    if (text[i] < '0' || text[i] > '9') return -1;
  const size_t pad = len % 2;  // an odd text reads as if "0" stood in front
  const size_t n = len + pad;
  // The loop below ORs nibbles in, so each byte has to start at zero.
  std::memset(out, 0, n / 2);
  // k counts nibbles and k - pad characters: for "123" pad is 1, the 1 goes into the low half of
  // out[0], and the bytes are 01 23.
  for (size_t k = pad; k < n; ++k) {
    const unsigned digit = static_cast<unsigned>(text[k - pad] - '0');
    out[k / 2] |= static_cast<unsigned char>(k % 2 == 0 ? digit << 4 : digit);
  }
  return static_cast<int>(n / 2);
}

int PackedDec2String(const unsigned char *data, int count, char *out, int size) {
  if (count < 0 || (count > 0 && !data) || !out) return -1;
  // Doubled in 64 bits, since 2 * count could overflow an int before it is compared with size.
  const int64_t chars = 2 * static_cast<int64_t>(count);
  if (chars > size) return -1;
  for (int j = 0; j < count; ++j)
    if ((data[j] >> 4) > 10 || (data[j] & 0x0F) > 10) return -1;
  for (int j = 0; j < count; ++j) {
    out[2 * j] = static_cast<char>((data[j] >> 4) + 0x30);
    out[2 * j + 1] = static_cast<char>((data[j] & 0x0F) + 0x30);
  }
  if (chars < size) out[chars] = '\0';
  return static_cast<int>(chars);
}

std::string String2BCD(const std::string &data) {
  std::string r(data.size() * 2, '\0');
  for (size_t i = 0; i < data.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    r[2 * i] = kHex[b >> 4];
    r[2 * i + 1] = kHex[b & 0x0F];
  }
  return r;
}

std::string CheckSum(const std::string &data) {
  uint32_t sum = 0;
  for (unsigned char b : data) sum += b;
  std::string r(4, '\0');
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>(sum >> (24 - 8 * i));
  return r;
}

std::string MakeRandom(int count) {
  seedFromTickCount();
  if (count <= 0) return std::string();
  std::string r(static_cast<size_t>(count), '\0');
  for (auto &c : r) c = static_cast<char>(platform::crtRand() & 0xFF);
  return r;
}

int MakeRandomInt(int bound) {
  seedFromTickCount();
  if (bound == 0) bound = 10;
  return platform::crtRand() % bound;
}

std::string MakeRandomKey(int count, bool /*flag*/) {
  seedFromTickCount();
  if (count <= 0) return std::string();
  std::string r(static_cast<size_t>(count), '\0');
  for (auto &c : r) c = kKeyAlphabet[platform::crtRand() % kKeyAlphabetSize];
  return r;
}
