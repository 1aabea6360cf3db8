/*
 * Passes the tests' calls on to the library's own code: the session count through the boundary
 * guard, with 0 as its fallback, and the write-fault hook directly.
 */
#include "qlcrypt/token/softtoken/testing/seams.h"

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/token/common/internal/backend.h"

namespace tessel {

size_t openSessions() { return exports::guard(size_t(0), [] { return token::common::openEntrySessions(); }); }

void setWriteFaultHook(platform::WriteFaultHook hook) { platform::setWriteFaultHook(hook); }

}  // namespace tessel
