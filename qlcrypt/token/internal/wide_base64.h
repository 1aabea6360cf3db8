// Bytes to the token library and back as Base64 in wide strings, without a
// copy on the way: the text is written straight into the wide string and
// read straight from it, whenever the code page leaves ASCII as it is
// (otherwise through the code page, as any text).
#pragma once

#include <string_view>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/token/token_session.h"

namespace token {

// The Base64 of the bytes as a new wide string: the units of
// TokenSession::toWide(Base64::Encode(bytes)). Null for no bytes and when the
// code page cannot be used; throws std::bad_alloc when there is no memory.
QLCRYPT_API platform::BSTR base64Wide(std::string_view bytes);

// The bytes of the library's Base64 text into out, as the session has always
// read them: the text in the code page up to its first zero unit, decoded
// (no bytes when it does not convert or nothing decodes). Throws
// std::bad_alloc when out has no room.
QLCRYPT_API void bytesOfWide(platform::BSTR text, TokenSession::Result &out);

// The bytes into out as they are. Throws std::bad_alloc when out has no room.
void giveBytes(std::string_view bytes, TokenSession::Result &out);

}  // namespace token
