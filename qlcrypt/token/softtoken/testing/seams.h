// The seams through which the token tests look inside the software token.
// Only its testing build exports them (libtessel-testing, see
// qlcrypt_token_library); the shipped library does not.
#pragma once

#include <cstddef>

#include "qlcrypt/platform/internal/write_faults.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace tessel {

// Sessions opened with ZRBSign_Init and not yet closed, in this process.
TESSEL_API size_t openSessions();

// The write-fault hook of the library's own copy of the file seam
// (platform/internal/write_faults.h), for the token store's fault tests.
TESSEL_API void setWriteFaultHook(platform::WriteFaultHook hook);

}  // namespace tessel
