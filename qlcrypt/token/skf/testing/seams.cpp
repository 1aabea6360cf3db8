/*
 * Exports the count from openEntrySessions() through exports::guard, with size_t(0) as its
 * fallback argument.
 */
#include "qlcrypt/token/skf/testing/seams.h"

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/token/skf/internal/skf_session.h"

namespace token::skf {

size_t openSessions() {
  return exports::guard(size_t(0), [] { return openEntrySessions(); });
}

}  // namespace token::skf
