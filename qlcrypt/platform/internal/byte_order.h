// Unaligned loads and stores of 32- and 64-bit numbers in a fixed byte
// order, whatever the order of the machine.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_MSC_VER)
#include <cstdlib>
#define QL_BSWAP32 _byteswap_ulong
#define QL_BSWAP64 _byteswap_uint64
#define QL_HOST_BIG_ENDIAN 0
#else
#define QL_BSWAP32 __builtin_bswap32
#define QL_BSWAP64 __builtin_bswap64
// A compile-time constant, so the tests on it below need no run-time check.
#define QL_HOST_BIG_ENDIAN (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
#endif

namespace platform {

inline uint32_t loadLittleEndian32(const unsigned char *p) {
  uint32_t v;
  // Copied because p may have any alignment, where a read through a cast pointer would be
  // undefined; four bytes must be readable.
  std::memcpy(&v, p, 4);
  return QL_HOST_BIG_ENDIAN ? QL_BSWAP32(v) : v;
}

inline void storeLittleEndian32(unsigned char *p, uint32_t v) {
  if (QL_HOST_BIG_ENDIAN) v = QL_BSWAP32(v);
  std::memcpy(p, &v, 4);
}

inline uint32_t loadBigEndian32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  // Bytes 01 02 03 04 give 0x01020304: a little-endian machine has 0x04030201 in v and swaps it.
  return QL_HOST_BIG_ENDIAN ? v : QL_BSWAP32(v);
}

inline void storeBigEndian32(unsigned char *p, uint32_t v) {
  if (!QL_HOST_BIG_ENDIAN) v = QL_BSWAP32(v);
  std::memcpy(p, &v, 4);
}

inline uint64_t loadBigEndian64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  // Takes eight readable bytes; the one at p becomes the most significant.
  return QL_HOST_BIG_ENDIAN ? v : QL_BSWAP64(v);
}

}  // namespace platform
