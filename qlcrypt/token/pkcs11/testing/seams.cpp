/*
 * Lets tests count open sessions and logged-in tokens and reset the modules, each inside
 * exports::guard with 0 or false as its first argument.
 */
#include "qlcrypt/token/pkcs11/testing/seams.h"

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/token/pkcs11/internal/session.h"

namespace token::pkcs11 {

size_t openSessions() {
  return exports::guard(size_t(0), [] { return openEntrySessions() + openModuleSessions(); });
}

size_t loggedInTokens() {
  return exports::guard(size_t(0), [] {
    Module *m = currentModule();
    size_t n = 0;
    for (const Found &t : m ? tokens(m) : std::vector<Found>()) {
      // PKCS#11 login holds for all of an application's sessions on a token, so a fresh read-only
      // session shows it.
      CK_SESSION_HANDLE s;
      if (m->openSession(t.slot, CKF_SERIAL_SESSION, s) != CKR_OK) continue;
      CK_SESSION_INFO info;
      if (m->f->C_GetSessionInfo(s, &info) == CKR_OK &&
          (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS))
        ++n;
      m->closeSession(s);
    }
    return n;
  });
}

bool reloadModules() {
  return exports::guard(false, [] { return whenNoSessionOpen(finaliseModules); });
}

}  // namespace token::pkcs11
