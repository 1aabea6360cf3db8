#include <windows.h>
#include <oleauto.h>

#include "qlcrypt/platform/bstr.h"

// The system's own automation strings (oleaut32), so that a string made by
// one module is released by any other, also by the client.
namespace platform {

BSTR SysAllocStringLen(const OLECHAR *s, unsigned int len) {
  return reinterpret_cast<BSTR>(::SysAllocStringLen(reinterpret_cast<const wchar_t *>(s), len));
}

BSTR SysAllocString(const OLECHAR *s) {
  if (!s) return nullptr;
  return reinterpret_cast<BSTR>(::SysAllocString(reinterpret_cast<const wchar_t *>(s)));
}

void SysFreeString(BSTR s) { ::SysFreeString(reinterpret_cast<::BSTR>(s)); }

unsigned int SysStringLen(BSTR s) { return ::SysStringLen(reinterpret_cast<::BSTR>(s)); }

}  // namespace platform
