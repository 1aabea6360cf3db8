#include "qlcrypt/platform/internal/caller_memory.h"

#include <cstdlib>

namespace platform {

void *allocateForCaller(size_t n) { return std::calloc(n ? n : 1, 1); }

void releaseForCaller(void *p) { std::free(p); }

}  // namespace platform
