// Vector kernels of the Base64 codec: AVX2 on x86-64 (chosen at run time,
// when the processor has it), NEON on 64-bit ARM (always there). Both do
// only whole blocks of plain alphabet text; the portable code does the rest,
// and all of it when there are no kernels or the portable code is chosen.
#pragma once

#include <cstddef>

#include "qlcrypt/platform/compiler.h"

namespace base64_simd {

// True when the codec uses the kernels.
bool available();
// The kernels of this build and processor: "avx2", "neon", or "" for none.
QLCRYPT_API const char *kernels();
// For the tests and benchmarks, which compare the paths on the same inputs:
// true makes the codec use its portable code only. Not while a thread codes.
QLCRYPT_API void usePortable(bool portable);

// Encodes blocks of 24 bytes into 32 characters while at least 28 bytes can
// be read from in (4 bytes before in must be readable too). Returns blocks done.
size_t encodeBlocks(const unsigned char *in, size_t maxBlocks, char *out);

// Decodes blocks of 32 alphabet characters into 24 bytes, up to maxBlocks,
// stopping before the first block holding anything else. Returns blocks done.
size_t decodeBlocks(const unsigned char *in, size_t maxBlocks, unsigned char *out);

}  // namespace base64_simd
