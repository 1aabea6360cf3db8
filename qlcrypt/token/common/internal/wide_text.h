// Automation strings at the token library's boundary.
#pragma once

#include <string>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/token/common/subject.h"

namespace token::common {

using platform::BSTR;
using platform::Secret;

// The string's text; empty for null.
std::u16string wide(BSTR s);
// ASCII texts (Base64, field names, kinds); false when the text is not ASCII.
bool ascii(BSTR s, std::string &out);
// A new string for *out; false when out is null or nothing could be allocated.
bool giveText(const std::u16string &text, BSTR *out);
bool giveAscii(const std::string &text, BSTR *out);
// A text of the ANSI code page (a setting's path, a loader's reason) for a
// message; a byte that does not convert is shown as '?'.
std::u16string shownText(const std::string &text);

// A PIN as the tokens take it: UTF-8 of its wide text, empty when that does
// not convert; the wide copies are wiped.
Secret pinFromWide(const std::u16string &pin);
Secret pinBytes(BSTR pin);
// The same of a byte string in the ANSI code page; false when it does not convert.
bool pinFromAnsi(const std::string &pin, Secret &out);

// The subject of a certificate request from the seven texts that
// ZRBSign_GenCertReq takes, in its order, converted to the ANSI code page;
// false when one does not convert.
bool requestSubject(BSTR c, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn, Subject &out);

}  // namespace token::common
