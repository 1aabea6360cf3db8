// The strings that libqlcrypt hands to the token library, owned by
// platform::BStr (wiped and freed on release).
#pragma once

#include <string>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/token_session.h"

namespace token {

// The byte string (ANSI code page) as wide text; null when it is empty or
// does not convert (TokenSession::toWide).
inline platform::BStr wideOf(const std::string &text) { return platform::BStr::adopt(TokenSession::toWide(text)); }
inline platform::BStr wideOf(const char *text) { return platform::BStr::adopt(TokenSession::toWide(text)); }

// A text was given but no string could be made of it (it does not convert,
// or is too long): the library would read it as empty.
inline bool lost(const platform::BStr &s, const std::string &text) { return !s.get() && !text.empty(); }

}  // namespace token
