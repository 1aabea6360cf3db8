// Ordinal 4: releases memory that the library allocated for a caller.
#include "platform/caller_memory.h"
#include "platform/export.h"

QLCRYPT_FLAT void TokenFreeBuffer(void *buffer) {
  platform::releaseForCaller(buffer);
}
