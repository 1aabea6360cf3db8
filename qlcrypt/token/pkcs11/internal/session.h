// The sessions of the token library over PKCS#11 (one per ZRBSign_Init
// handle, in the table of token/common), the tokens it can use, and its Call,
// which runs one operation on the calling thread's session and records its
// failure as the last error.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/token/common/internal/call.h"
#include "qlcrypt/token/pkcs11/internal/p11_module.h"
#include "qlcrypt/token/pkcs11/internal/p11_objects.h"

namespace token::pkcs11 {

using common::Msg;
using common::Secret;
using platform::BSTR;

// One session: its PKCS#11 session on the selected token. Its table entry is
// shared, so a session closed by another thread stays whole for a call that
// is still running on it.
struct Session {
  std::u16string lastError;
  Module *module = nullptr;
  bool selected = false;
  bool loggedIn = false;  // this session holds the token's login
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE ck = CK_INVALID_HANDLE;
  std::string serial;

  // Ends the login and the PKCS#11 session, whatever state they are in.
  void deselect();
  Objects objects() const { return Objects(module->f, ck); }
};

// The sessions of the library.
common::SessionTable<Session> &sessions();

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

// Runs one operation on the calling thread's session: errors become its
// last-error text.
class Call : public common::CallBase<Session> {
 public:
  Call() : CallBase(sessions()) {}

  int32_t failToken(CK_RV rv) { return fail(Msg::TokenError, static_cast<long>(rv)); }

  // 0 when a token is selected (and, with needPin, logged in).
  int32_t needToken(bool needPin);

  // The certificate with that label: its object, DER and CKA_ID.
  int32_t certificate(const char *label, Msg missing, CK_OBJECT_HANDLE &obj, std::string &der, std::string &id);

  // The private key that belongs to the certificate with that label.
  int32_t keyOf(const char *label, Msg missing, CK_OBJECT_HANDLE &key, std::string &certDer);

  // Signs bytes with the signing key and hands out the Base64 signature.
  int32_t sign(const EVP_MD *md, const std::string &bytes, BSTR *out);

  // Installs cert for the pending key (which becomes the current one, the
  // old pair removed, or relabelled retiredLabel when there is one) or for the
  // current key; the failure otherwise.
  int32_t install(X509 *cert, const char *currentLabel, const char *pendingLabel, const char *retiredLabel,
                  Msg noKey);

  // The encryption certificates (DER) that envelopes may name and their
  // keys: the current pair first, then the retired ones, newest certificate
  // first; a retired certificate without its key is left out.
  int32_t encryptionPairs(std::vector<std::string> &certs, std::vector<CK_OBJECT_HANDLE> &keys);
};

// Runs one ZRBSign_* body in the boundary guard: an exception fails the
// call as a crypto failure, recorded as the last error.
template <typename F>
int32_t guarded(F &&f) {
  return common::guardedCall<Call>(std::forward<F>(f));
}

// Runs body(call) in the guard for the session's selected token (with
// needPin, one it is logged in to).
template <typename F>
int32_t onToken(bool needPin, F &&body) {
  return guarded([&]() -> int32_t {
    Call c;
    if (int32_t e = c.needToken(needPin)) return e;
    return body(c);
  });
}

}  // namespace token::pkcs11
