// Process-wide state of the library, set up when it is loaded: the critical
// section of the token signing entry points and the current token-library
// language code.
#pragma once

#include <string>

#include "platform/critical_section.h"
#include "platform/compiler.h"

namespace platform {

// Taken by the signing entry points around their whole token session.
CriticalSection &tokenSignLock();

// The current language code ("chn" at load). Reads and writes are guarded,
// so concurrent callers never see a torn code.
QLCRYPT_API std::string tokenLanguage();
QLCRYPT_API void setTokenLanguage(const std::string &code);

}  // namespace platform
