#include <windows.h>

#include "qlcrypt/platform/internal/critical_section.h"

namespace platform {

struct CriticalSection::Impl {
  CRITICAL_SECTION section;
};

CriticalSection::CriticalSection() : impl_(new Impl) { InitializeCriticalSection(&impl_->section); }

CriticalSection::~CriticalSection() {
  DeleteCriticalSection(&impl_->section);
  delete impl_;
}

void CriticalSection::enter() { EnterCriticalSection(&impl_->section); }
void CriticalSection::leave() { LeaveCriticalSection(&impl_->section); }

}  // namespace platform
