#include "qlcrypt/codec/internal/base64_simd.h"

#include <atomic>

namespace base64_simd {
namespace {
std::atomic<bool> portableOnly{false};
bool present();
}  // namespace

bool available() { return !portableOnly.load(std::memory_order_relaxed) && present(); }
void usePortable(bool portable) { portableOnly.store(portable, std::memory_order_relaxed); }

}  // namespace base64_simd

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace base64_simd {

namespace {
bool present() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
}  // namespace
const char *kernels() { return present() ? "avx2" : ""; }

// Input: each 128-bit lane holds 12 source bytes (lower lane at bytes 4..15,
// upper lane at bytes 0..11); output: 32 six-bit values, one per byte.
__attribute__((target("avx2"))) static inline __m256i encReshuffle(__m256i input) {
  const __m256i in = _mm256_shuffle_epi8(
      input, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14, 15, 13, 14, 11, 12, 10, 11, 8,
                             9, 7, 8, 5, 6, 4, 5));
  const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
  const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
  const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
  const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(t1, t3);
}

// Six-bit values to alphabet characters.
__attribute__((target("avx2"))) static inline __m256i encTranslate(__m256i in) {
  const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                                       -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  __m256i indices = _mm256_subs_epu8(in, _mm256_set1_epi8(51));
  const __m256i mask = _mm256_cmpgt_epi8(in, _mm256_set1_epi8(25));
  indices = _mm256_sub_epi8(indices, mask);
  return _mm256_add_epi8(in, _mm256_shuffle_epi8(lut, indices));
}

__attribute__((target("avx2"))) size_t encodeBlocks(const unsigned char *in, size_t maxBlocks, char *out) {
  for (size_t i = 0; i < maxBlocks; ++i) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in - 4));
    v = encTranslate(encReshuffle(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
    in += 24;
    out += 32;
  }
  return maxBlocks;
}

// Four six-bit values per 32-bit word into three bytes; 24 bytes in the low 192 bits.
__attribute__((target("avx2"))) static inline __m256i decReshuffle(__m256i in) {
  const __m256i mergeAbBc = _mm256_maddubs_epi16(in, _mm256_set1_epi32(0x01400140));
  __m256i out = _mm256_madd_epi16(mergeAbBc, _mm256_set1_epi32(0x00011000));
  out = _mm256_shuffle_epi8(out, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                                   6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(out, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
}

__attribute__((target("avx2"))) size_t decodeBlocks(const unsigned char *in, size_t maxBlocks, unsigned char *out) {
  // Classifies each character by its nibbles: lo & hi is non-zero exactly
  // for characters outside the alphabet; roll turns the others into values.
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2f);
  size_t i = 0;
  for (; i < maxBlocks; ++i) {
    __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(str, mask2F);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i eq2F = _mm256_cmpeq_epi8(str, mask2F);
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
    str = decReshuffle(_mm256_add_epi8(str, roll));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(str));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(str, 1));
    in += 32;
    out += 24;
  }
  return i;
}

}  // namespace base64_simd

#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

namespace base64_simd {

namespace {
bool present() { return true; }  // Advanced SIMD is part of every 64-bit ARM processor

const unsigned char kEncode[64] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                   'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
                                   'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                   'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

// The value of each character below 128 (0xFF: outside the alphabet), in two
// tables of 64 for the four-register lookups.
struct DecodeTables {
  unsigned char low[64];   // characters 0..63
  unsigned char high[64];  // characters 64..127
  constexpr DecodeTables() : low(), high() {
    for (int c = 0; c < 64; ++c) low[c] = high[c] = 0xFF;
    for (int v = 0; v < 64; ++v) {
      const int c = kEncode[v];
      if (c < 64) low[c] = static_cast<unsigned char>(v);
      else high[c - 64] = static_cast<unsigned char>(v);
    }
  }
};
constexpr DecodeTables kDecode;

// Four six-bit values from three bytes, for 16 or 8 groups at once.
inline uint8x16x4_t split(const uint8x16x3_t &b) {
  const uint8x16_t m = vdupq_n_u8(0x3F);
  return {{vshrq_n_u8(b.val[0], 2), vandq_u8(vorrq_u8(vshlq_n_u8(b.val[0], 4), vshrq_n_u8(b.val[1], 4)), m),
           vandq_u8(vorrq_u8(vshlq_n_u8(b.val[1], 2), vshrq_n_u8(b.val[2], 6)), m), vandq_u8(b.val[2], m)}};
}
inline uint8x8x4_t split(const uint8x8x3_t &b) {
  const uint8x8_t m = vdup_n_u8(0x3F);
  return {{vshr_n_u8(b.val[0], 2), vand_u8(vorr_u8(vshl_n_u8(b.val[0], 4), vshr_n_u8(b.val[1], 4)), m),
           vand_u8(vorr_u8(vshl_n_u8(b.val[1], 2), vshr_n_u8(b.val[2], 6)), m), vand_u8(b.val[2], m)}};
}

// Three bytes from four six-bit values.
inline uint8x16x3_t join(const uint8x16_t v[4]) {
  return {{vorrq_u8(vshlq_n_u8(v[0], 2), vshrq_n_u8(v[1], 4)), vorrq_u8(vshlq_n_u8(v[1], 4), vshrq_n_u8(v[2], 2)),
           vorrq_u8(vshlq_n_u8(v[2], 6), v[3])}};
}
inline uint8x8x3_t join(const uint8x8_t v[4]) {
  return {{vorr_u8(vshl_n_u8(v[0], 2), vshr_n_u8(v[1], 4)), vorr_u8(vshl_n_u8(v[1], 4), vshr_n_u8(v[2], 2)),
           vorr_u8(vshl_n_u8(v[2], 6), v[3])}};
}

// Values of 16 characters; 0xFF for those outside the alphabet.
inline uint8x16_t valuesOf(uint8x16_t c, const uint8x16x4_t &low, const uint8x16x4_t &high) {
  uint8x16_t v = vqtbl4q_u8(low, c);                          // 0 for characters from 64 up
  v = vqtbx4q_u8(v, high, veorq_u8(c, vdupq_n_u8(0x40)));     // 64..127; the others keep v
  return vorrq_u8(v, vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(c), 7)));  // 128 up: 0xFF
}
inline uint8x8_t valuesOf(uint8x8_t c, const uint8x16x4_t &low, const uint8x16x4_t &high) {
  uint8x8_t v = vqtbl4_u8(low, c);
  v = vqtbx4_u8(v, high, veor_u8(c, vdup_n_u8(0x40)));
  return vorr_u8(v, vreinterpret_u8_s8(vshr_n_s8(vreinterpret_s8_u8(c), 7)));
}
}  // namespace

const char *kernels() { return "neon"; }

size_t encodeBlocks(const unsigned char *in, size_t maxBlocks, char *out) {
  const uint8x16x4_t alphabet = vld1q_u8_x4(kEncode);
  auto *o = reinterpret_cast<unsigned char *>(out);
  size_t i = 0;
  // Two blocks (48 bytes, 16 groups) per step, then one of 8 groups.
  for (; i + 2 <= maxBlocks; i += 2, in += 48, o += 64) {
    uint8x16x4_t idx = split(vld3q_u8(in));
    for (auto &v : idx.val) v = vqtbl4q_u8(alphabet, v);
    vst4q_u8(o, idx);
  }
  if (i < maxBlocks) {
    uint8x8x4_t idx = split(vld3_u8(in));
    for (auto &v : idx.val) v = vqtbl4_u8(alphabet, v);
    vst4_u8(o, idx);
    ++i;
  }
  return i;
}

size_t decodeBlocks(const unsigned char *in, size_t maxBlocks, unsigned char *out) {
  const uint8x16x4_t low = vld1q_u8_x4(kDecode.low);
  const uint8x16x4_t high = vld1q_u8_x4(kDecode.high);
  size_t i = 0;
  // Two blocks (64 characters) per step while both are plain alphabet text.
  for (; i + 2 <= maxBlocks; i += 2, in += 64, out += 48) {
    const uint8x16x4_t c = vld4q_u8(in);
    uint8x16_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = valuesOf(c.val[k], low, high);
    if (vmaxvq_u8(vorrq_u8(vorrq_u8(v[0], v[1]), vorrq_u8(v[2], v[3]))) > 63) break;
    vst3q_u8(out, join(v));
  }
  // Then single blocks up to the first that is not.
  for (; i < maxBlocks; ++i, in += 32, out += 24) {
    const uint8x8x4_t c = vld4_u8(in);
    uint8x8_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = valuesOf(c.val[k], low, high);
    if (vmaxv_u8(vorr_u8(vorr_u8(v[0], v[1]), vorr_u8(v[2], v[3]))) > 63) break;
    vst3_u8(out, join(v));
  }
  return i;
}

}  // namespace base64_simd

#else

namespace base64_simd {
namespace {
bool present() { return false; }
}  // namespace
const char *kernels() { return ""; }
size_t encodeBlocks(const unsigned char *, size_t, char *) { return 0; }
size_t decodeBlocks(const unsigned char *, size_t, unsigned char *) { return 0; }
}  // namespace base64_simd

#endif
