#include <windows.h>

#include <cstdlib>

#include "qlcrypt/platform/clock_random.h"

// GetTickCount and the run-time's own srand/rand, whose generator state the
// run-time keeps per thread.
namespace platform {

uint32_t tickCount() { return GetTickCount(); }

bool localTime(std::time_t t, std::tm &out) {
  // msvcrt's localtime keeps its result per thread; it is copied out at once.
  const std::tm *tm = std::localtime(&t);
  if (!tm) return false;
  out = *tm;
  return true;
}

void crtSrand(unsigned seed) { std::srand(seed); }

int crtRand() { return std::rand(); }

}  // namespace platform
