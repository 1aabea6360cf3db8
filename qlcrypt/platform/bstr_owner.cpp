#include "qlcrypt/platform/bstr.h"

namespace platform {

BStr::BStr(const std::u16string &s)
    : s_(SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()))) {}

BStr::~BStr() { SysFreeString(s_); }

BSTR *BStr::out() {
  SysFreeString(s_);
  s_ = nullptr;
  return &s_;
}

std::u16string BStr::str() const { return s_ ? std::u16string(s_, SysStringLen(s_)) : std::u16string(); }

}  // namespace platform
