// The token's process-wide state, set up when the library is loaded: the
// critical section of the signing entry points and the current token-library
// language code.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/internal/critical_section.h"

namespace token {

// Taken by the signing entry points around their whole token session.
platform::CriticalSection &signLock();

// The current language code ("chn" at load). Reads and writes are guarded,
// so concurrent callers never see a torn code.
QLCRYPT_API std::string language();
QLCRYPT_API void setLanguage(const std::string &code);

}  // namespace token
