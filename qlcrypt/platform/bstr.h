// The automation-string family: 16-bit wide strings with a length prefix,
// as the token library hands them out. A BSTR points at the first character;
// the 32-bit byte length sits just before it and a zero unit follows the text.
// Strings made by any module built on this seam are released by any other.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

using OLECHAR = char16_t;
using BSTR = OLECHAR *;

// A new string of len units copied from s (zero units when s is null); null when out of memory.
QLCRYPT_API BSTR SysAllocStringLen(const OLECHAR *s, unsigned int len);
// A new string copied from the zero-terminated s; null for a null s or when
// out of memory.
QLCRYPT_API BSTR SysAllocString(const OLECHAR *s);
// Null is ignored.
QLCRYPT_API void SysFreeString(BSTR s);
// Units in the string; 0 for null.
QLCRYPT_API unsigned int SysStringLen(BSTR s);

// Owns one BSTR and frees it when it goes, its units overwritten first (it
// may hold a PIN or a key): the one owner of the strings handed to a token
// library and received from it.
class QLCRYPT_API BStr {
 public:
  BStr() = default;
  explicit BStr(const std::u16string &s);
  // Takes over s (a string of SysAllocString*, or null).
  static BStr adopt(BSTR s) { return BStr(s, 0); }
  ~BStr();
  BStr(const BStr &) = delete;
  BStr &operator=(const BStr &) = delete;
  BSTR get() const { return s_; }
  BSTR *out();  // frees the current string; for out-parameters
  std::u16string str() const;

 private:
  BStr(BSTR s, int) : s_(s) {}
  void release();

  BSTR s_ = nullptr;
};

}  // namespace platform
