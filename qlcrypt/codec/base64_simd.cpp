#include "qlcrypt/codec/internal/base64_simd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace base64_simd {

bool available() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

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

#else

namespace base64_simd {
bool available() { return false; }
size_t encodeBlocks(const unsigned char *, size_t, char *) { return 0; }
size_t decodeBlocks(const unsigned char *, size_t, unsigned char *) { return 0; }
}  // namespace base64_simd

#endif
