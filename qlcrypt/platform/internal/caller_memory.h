// Memory that flat functions allocate for their callers; the caller gives it
// back through the release entry point (ordinal 4), which calls releaseForCaller.
#pragma once

#include <cstddef>

namespace platform {

// n bytes, zero-filled; null when out of memory.
void *allocateForCaller(size_t n);
// Null is ignored.
void releaseForCaller(void *p);

}  // namespace platform
