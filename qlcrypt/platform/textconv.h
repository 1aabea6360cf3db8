// Text at the boundary: byte strings in an ANSI code page <-> 16-bit wide text.
// Like the Win32 conversions without strict flags, a byte sequence that is not
// valid in the code page, a lone surrogate, or a character the code page lacks
// becomes '?'; a conversion fails only when the code page cannot be used.
#pragma once

#include <string>
#include <string_view>

#include "qlcrypt/platform/bstr.h"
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
// Like multiByteToWide, into a new wide string (SysFreeString) written once;
// out is null when there are no units. Throws std::bad_alloc when there is
// no memory for the string.
QLCRYPT_API bool multiByteToBstr(unsigned codePage, std::string_view in, BSTR &out);

// The same with the process's ANSI code page.
QLCRYPT_API bool ansiToWide(std::string_view in, std::u16string &out);
QLCRYPT_API bool wideToAnsi(std::u16string_view in, std::string &out);

// True when the code page turns the ASCII characters but zero into the units
// of the same values and back (checked on all of them in one text; false for
// EBCDIC and the 7-bit shifting code pages): ASCII text then converts unit
// for byte.
QLCRYPT_API bool asciiUnchanged(unsigned codePage);

// The byte string (ANSI code page) as a new wide string (SysFreeString),
// written once: the units of ansiToWide, and ASCII text in a code page of
// asciiUnchanged without a conversion. False when the code page cannot be
// used; out is null then and when there are no units. Throws std::bad_alloc
// when there is no memory for the string.
QLCRYPT_API bool ansiToBstr(std::string_view in, BSTR &out);

// Byte string from one code page into another (e.g. 936 -> 950), through wide text.
QLCRYPT_API bool convertCodePage(unsigned from, unsigned to, std::string_view in, std::string &out);

}  // namespace platform
