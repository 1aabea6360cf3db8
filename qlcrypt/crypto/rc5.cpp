/*
 * Implements the RC5 block cipher on 8-byte blocks of two little-endian 32-bit words, for single
 * blocks and for CBC runs. rc5SetKey must fill the Rc5Key table first; the block and CBC functions
 * only read it. The CBC functions start from iv and write the last cipher block back into it, so a
 * message can be split over several calls at multiples of 8 bytes. They add and strip no padding.
 */
#include "qlcrypt/crypto/internal/rc5.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/internal/byte_order.h"

namespace crypto {
namespace {

constexpr uint32_t kP32 = 0xB7E15163u;
constexpr uint32_t kQ32 = 0x9E3779B9u;
// Two words are added outside the rounds and each round takes two more, so 16 rounds need 2 * 17 =
// 34 words.
constexpr int kTableWords = 2 * (kRc5Rounds + 1);

QLCRYPT_FORCE_INLINE uint32_t rotl(uint32_t x, uint32_t n) {
  n &= 31;
  // The outer mask matters for n = 0: a shift by 32 is undefined, while 32 & 31 = 0 gives x | x =
  // x.
  return (x << n) | (x >> ((32 - n) & 31));
}
QLCRYPT_FORCE_INLINE uint32_t rotr(uint32_t x, uint32_t n) {
  n &= 31;
  return (x >> n) | (x << ((32 - n) & 31));
}

// The words are little-endian.
using platform::loadLittleEndian32;
using platform::storeLittleEndian32;

QLCRYPT_FORCE_INLINE void encrypt(const uint32_t *s, uint32_t &a, uint32_t &b) {
  a += s[0];
  b += s[1];
// The second statement needs the new a from the first, so decrypt undoes them in the opposite
// order. The rounds are written out up to 16 and match decrypt4 and the table size only while
// kRc5Rounds is 16.
#define QL_RC5_ROUND(i)                 \
  a = rotl(a ^ b, b) + s[2 * (i)];      \
  b = rotl(b ^ a, a) + s[2 * (i) + 1];
  QL_RC5_ROUND(1) QL_RC5_ROUND(2) QL_RC5_ROUND(3) QL_RC5_ROUND(4)
  QL_RC5_ROUND(5) QL_RC5_ROUND(6) QL_RC5_ROUND(7) QL_RC5_ROUND(8)
  QL_RC5_ROUND(9) QL_RC5_ROUND(10) QL_RC5_ROUND(11) QL_RC5_ROUND(12)
  QL_RC5_ROUND(13) QL_RC5_ROUND(14) QL_RC5_ROUND(15) QL_RC5_ROUND(16)
#undef QL_RC5_ROUND
}

QLCRYPT_FORCE_INLINE void decrypt(const uint32_t *s, uint32_t &a, uint32_t &b) {
#define QL_RC5_ROUND(i)                   \
  b = rotr(b - s[2 * (i) + 1], a) ^ a;    \
  a = rotr(a - s[2 * (i)], b) ^ b;
  QL_RC5_ROUND(16) QL_RC5_ROUND(15) QL_RC5_ROUND(14) QL_RC5_ROUND(13)
  QL_RC5_ROUND(12) QL_RC5_ROUND(11) QL_RC5_ROUND(10) QL_RC5_ROUND(9)
  QL_RC5_ROUND(8) QL_RC5_ROUND(7) QL_RC5_ROUND(6) QL_RC5_ROUND(5)
  QL_RC5_ROUND(4) QL_RC5_ROUND(3) QL_RC5_ROUND(2) QL_RC5_ROUND(1)
#undef QL_RC5_ROUND
  b -= s[1];
  a -= s[0];
}

// Four independent blocks at once (CBC decryption has no chain between them).
QLCRYPT_FORCE_INLINE void decrypt4(const uint32_t *s, uint32_t *a, uint32_t *b) {
  for (int i = kRc5Rounds; i >= 1; --i) {
    const uint32_t k1 = s[2 * i + 1], k0 = s[2 * i];
    b[0] = rotr(b[0] - k1, a[0]) ^ a[0];
    b[1] = rotr(b[1] - k1, a[1]) ^ a[1];
    b[2] = rotr(b[2] - k1, a[2]) ^ a[2];
    b[3] = rotr(b[3] - k1, a[3]) ^ a[3];
    // Each a[j] is rotated by the b[j] just recovered, so the b lines must come first.
    a[0] = rotr(a[0] - k0, b[0]) ^ b[0];
    a[1] = rotr(a[1] - k0, b[1]) ^ b[1];
    a[2] = rotr(a[2] - k0, b[2]) ^ b[2];
    a[3] = rotr(a[3] - k0, b[3]) ^ b[3];
  }
  for (int j = 0; j < 4; ++j) {
    b[j] -= s[1];
    a[j] -= s[0];
  }
}

}  // namespace

void rc5SetKey(Rc5Key *key, const unsigned char *data, size_t len) {
  // An empty key still gets one zero word, since j below is taken modulo c.
  const size_t c = len == 0 ? 1 : (len + 3) / 4;
  std::vector<uint32_t> l(c, 0);
  // Going from the last byte down leaves the first byte lowest in each word: 01 02 03 04 05 gives
  // l[0] = 0x04030201 and l[1] = 0x05.
  for (size_t i = len; i-- > 0;) l[i / 4] = (l[i / 4] << 8) + data[i];
  uint32_t *s = key->s;
  s[0] = kP32;
  for (int i = 1; i < kTableWords; ++i) s[i] = s[i - 1] + kQ32;
  uint32_t a = 0, b = 0;
  size_t i = 0, j = 0;
  // Three passes over the longer array: a 16-byte key has c = 4, so a table of 34 words decides
  // and gives 102 steps.
  const size_t n = 3 * (c > static_cast<size_t>(kTableWords) ? c : static_cast<size_t>(kTableWords));
  for (size_t k = 0; k < n; ++k) {
    a = s[i] = rotl(s[i] + a + b, 3);
    b = l[j] = rotl(l[j] + a + b, a + b);
    i = (i + 1) % kTableWords;
    j = (j + 1) % c;
  }
  OPENSSL_cleanse(l.data(), l.size() * sizeof(uint32_t));
  a = b = 0;
}

void rc5EncryptBlock(const Rc5Key &key, const unsigned char in[8], unsigned char out[8]) {
  uint32_t a = loadLittleEndian32(in), b = loadLittleEndian32(in + 4);
  encrypt(key.s, a, b);
  storeLittleEndian32(out, a);
  storeLittleEndian32(out + 4, b);
}

void rc5DecryptBlock(const Rc5Key &key, const unsigned char in[8], unsigned char out[8]) {
  uint32_t a = loadLittleEndian32(in), b = loadLittleEndian32(in + 4);
  decrypt(key.s, a, b);
  storeLittleEndian32(out, a);
  storeLittleEndian32(out + 4, b);
}

void rc5CbcEncrypt(const Rc5Key &key, const unsigned char *in, unsigned char *out, size_t len,
                   unsigned char iv[8]) {
  uint32_t a = loadLittleEndian32(iv), b = loadLittleEndian32(iv + 4);
  // Bytes after the last full block are neither read nor written: a len of 20 handles 16.
  for (size_t off = 0; off + 8 <= len; off += 8) {
    a ^= loadLittleEndian32(in + off);
    b ^= loadLittleEndian32(in + off + 4);
    encrypt(key.s, a, b);
    storeLittleEndian32(out + off, a);
    storeLittleEndian32(out + off + 4, b);
  }
  storeLittleEndian32(iv, a);
  storeLittleEndian32(iv + 4, b);
}

void rc5CbcDecrypt(const Rc5Key &key, const unsigned char *in, unsigned char *out, size_t len,
                   unsigned char iv[8]) {
  uint32_t pa = loadLittleEndian32(iv), pb = loadLittleEndian32(iv + 4);
  size_t off = 0;
  // A len of 56 takes one pass here and three in the single-block loop below.
  for (; off + 32 <= len; off += 32) {
    uint32_t ca[4], cb[4], a[4], b[4];
    for (int j = 0; j < 4; ++j) {
      // The cipher words are kept apart because in and out may be the same buffer: the stores
      // below would then overwrite what the next blocks are chained with.
      ca[j] = a[j] = loadLittleEndian32(in + off + 8 * j);
      cb[j] = b[j] = loadLittleEndian32(in + off + 8 * j + 4);
    }
    decrypt4(key.s, a, b);
    storeLittleEndian32(out + off, a[0] ^ pa);
    storeLittleEndian32(out + off + 4, b[0] ^ pb);
    for (int j = 1; j < 4; ++j) {
      storeLittleEndian32(out + off + 8 * j, a[j] ^ ca[j - 1]);
      storeLittleEndian32(out + off + 8 * j + 4, b[j] ^ cb[j - 1]);
    }
    pa = ca[3];
    pb = cb[3];
  }
  for (; off + 8 <= len; off += 8) {
    uint32_t ca = loadLittleEndian32(in + off), cb = loadLittleEndian32(in + off + 4);
    uint32_t a = ca, b = cb;
    decrypt(key.s, a, b);
    storeLittleEndian32(out + off, a ^ pa);
    storeLittleEndian32(out + off + 4, b ^ pb);
    pa = ca;
    pb = cb;
  }
  storeLittleEndian32(iv, pa);
  storeLittleEndian32(iv + 4, pb);
}

}  // namespace crypto
