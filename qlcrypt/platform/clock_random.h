// Tick count and the C run-time random generator, as the Win32 client sees them.
#pragma once

#include <cstdint>
#include <ctime>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
QLCRYPT_API uint32_t tickCount();

// The local time of t, thread-safe; false when it cannot be converted.
QLCRYPT_API bool localTime(std::time_t t, std::tm &out);

// The run-time srand/rand pair: a linear congruential generator per thread,
// values 0..32767, the same sequence for the same seed on every platform.
QLCRYPT_API void crtSrand(unsigned seed);
QLCRYPT_API int crtRand();
constexpr int kCrtRandMax = 0x7FFF;

}  // namespace platform
