// Text at the boundary: byte strings in an ANSI code page <-> 16-bit wide text.
// Like the Win32 conversions without strict flags, a byte sequence that is not
// valid in the code page, a lone surrogate, or a character the code page lacks
// becomes '?'; a conversion fails only when the code page cannot be used.
#pragma once

#include <string>
#include <string_view>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// The iconv name of a Windows code page number, or empty when unknown.
QLCRYPT_API std::string codePageName(unsigned codePage);

// The ANSI code page of the process (CODEPAGE setting); 0 when the setting is unusable.
QLCRYPT_API unsigned ansiCodePage();

QLCRYPT_API bool multiByteToWide(unsigned codePage, std::string_view in, std::u16string &out);  // via 16-bit text; false on failure
QLCRYPT_API bool wideToMultiByte(unsigned codePage, std::u16string_view in, std::string &out);  // via 16-bit text; false on failure
// Like multiByteToWide, but false (out empty) when any byte sequence is not
// valid in the code page, so that no text is changed into another.
QLCRYPT_API bool multiByteToWideExact(unsigned codePage, std::string_view in, std::u16string &out);

// The same with the process's ANSI code page.
QLCRYPT_API bool ansiToWide(std::string_view in, std::u16string &out);
QLCRYPT_API bool wideToAnsi(std::u16string_view in, std::string &out);

// Byte string from one code page into another (e.g. 936 -> 950), through wide text.
QLCRYPT_API bool convertCodePage(unsigned from, unsigned to, std::string_view in, std::string &out);

}  // namespace platform
