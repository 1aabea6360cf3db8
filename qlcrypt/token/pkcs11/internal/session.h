// The token library over PKCS#11 as the backend of the entry points
// (token/common): one P11Session per ZRBSign_Init session, holding its
// PKCS#11 session on the selected token; and the tokens it can use.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/token/pkcs11/internal/p11_module.h"
#include "qlcrypt/token/pkcs11/internal/p11_objects.h"
#include "qlcrypt/token/pkcs11/internal/shared.h"

namespace token::pkcs11 {

// The failure of a PKCS#11 call, with its result code.
inline Failure tokenFailure(CK_RV rv) { return Failure{Msg::TokenError, static_cast<long>(rv)}; }

class P11Session : public BackendSession {
 public:
  TOKEN_BACKEND_SESSION_OVERRIDES

  Objects objects() const { return Objects(module_->f, ck_); }

 private:
  // The private key that belongs to the certificate with that label; the
  // certificate's DER in certDer.
  Outcome keyOf(const char *label, Msg missing, CK_OBJECT_HANDLE &key, std::string &certDer);
  // Installs cert for the pending key (which becomes the current one, the
  // old pair removed) or for the current key.
  Outcome install(X509 *cert, const char *currentLabel, const char *pendingLabel, Msg noKey);

  Module *module_ = nullptr;
  bool selected_ = false;
  bool loggedIn_ = false;  // this session holds the token's login
  CK_SLOT_ID slot_ = 0;
  CK_SESSION_HANDLE ck_ = CK_INVALID_HANDLE;
  std::string serial_;
};

// A token that this library can use: initialised and protected by a user
// PIN (trust stores and other tokens without a login are left out).
struct Found {
  CK_SLOT_ID slot;
  std::string serial;
};
// The module's usable tokens in order of their serial numbers.
std::vector<Found> tokens(Module *m);

// Removes every private key with the label but keep.
void destroyKeys(const Objects &o, const char *label, CK_OBJECT_HANDLE keep);

}  // namespace token::pkcs11
