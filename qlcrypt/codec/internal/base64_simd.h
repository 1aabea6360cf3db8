// Vector kernels of the Base64 codec (x86-64 with AVX2, chosen at run time).
// Both do only whole blocks of plain alphabet text; the scalar code does the rest.
#pragma once

#include <cstddef>

namespace base64_simd {

bool available();

// Encodes blocks of 24 bytes into 32 characters while at least 28 bytes can
// be read from in (4 bytes before in must be readable too). Returns blocks done.
size_t encodeBlocks(const unsigned char *in, size_t maxBlocks, char *out);

// Decodes blocks of 32 alphabet characters into 24 bytes, up to maxBlocks,
// stopping before the first block holding anything else. Returns blocks done.
size_t decodeBlocks(const unsigned char *in, size_t maxBlocks, unsigned char *out);

}  // namespace base64_simd
