#include "qlcrypt/platform/clock_random.h"

#include <chrono>

namespace platform {
namespace {
thread_local uint32_t crtState = 1;
}

uint32_t tickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool localTime(std::time_t t, std::tm &out) { return localtime_r(&t, &out) != nullptr; }

void crtSrand(unsigned seed) { crtState = seed; }

int crtRand() {
  crtState = crtState * 214013u + 2531011u;
  return static_cast<int>((crtState >> 16) & 0x7FFF);
}

}  // namespace platform
