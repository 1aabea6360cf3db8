// Ordinal 4: releases memory that the library allocated for a caller.
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/platform/internal/caller_memory.h"

QLCRYPT_FLAT void QLCRYPT_CALL TokenFreeBuffer(void *buffer) { platform::releaseForCaller(buffer); }
