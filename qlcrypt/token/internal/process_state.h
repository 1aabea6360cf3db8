// The token's process-wide state, set up when the library is loaded: the
// critical section of the signing entry points and the current token-library
// language code with its lock.
#pragma once

#include <functional>
#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/internal/critical_section.h"

namespace token {

// Taken by the signing entry points around their whole token session.
platform::CriticalSection &signLock();

// The current language code ("chn" at load). Reads and writes are guarded
// by the one lock of the language, so concurrent callers never see a torn code.
QLCRYPT_API std::string language();
QLCRYPT_API void setLanguage(const std::string &code);
// Sets the code and runs alongside (which gives the token library the same
// language) under that lock, so that racing setters cannot leave the two apart.
void setLanguage(const std::string &code, const std::function<void()> &alongside);

}  // namespace token
