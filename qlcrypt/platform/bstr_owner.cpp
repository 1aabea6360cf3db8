#include "qlcrypt/platform/bstr.h"

namespace platform {

BStr::BStr(const std::u16string &s)
    : s_(SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()))) {}

BStr::~BStr() { release(); }

void BStr::release() {
  if (s_) {
    // Through a volatile pointer, so that the stores are not left out.
    volatile OLECHAR *p = s_;
    for (unsigned i = 0, n = SysStringLen(s_); i < n; ++i) p[i] = 0;
  }
  SysFreeString(s_);
  s_ = nullptr;
}

BSTR *BStr::out() {
  release();
  return &s_;
}

std::u16string BStr::str() const { return s_ ? std::u16string(s_, SysStringLen(s_)) : std::u16string(); }

}  // namespace platform
