// Automation strings at the token library's boundary.
#pragma once

#include <string>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/softtoken/subject.h"

namespace tessel {

using platform::BSTR;

// The string's text; empty for null.
std::u16string wide(BSTR s);
// ASCII texts (Base64, field names, kinds); false when the text is not ASCII.
bool ascii(BSTR s, std::string &out);
// A new string for *out; false when out is null or nothing could be allocated.
bool giveText(const std::u16string &text, BSTR *out);
bool giveAscii(const std::string &text, BSTR *out);

// The subject of a certificate request from the seven texts that
// ZRBSign_GenCertReq takes, in its order, converted to the ANSI code page;
// false when one does not convert.
bool requestSubject(BSTR c, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn, Subject &out);

}  // namespace tessel
