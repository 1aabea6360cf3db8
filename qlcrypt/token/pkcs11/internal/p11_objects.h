// Objects of one PKCS#11 session: the keys and certificates of the token,
// found by class and label and tied to each other by CKA_ID.
#pragma once

#include <p11-kit/pkcs11.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "qlcrypt/token/pkcs11/internal/shared.h"

namespace token::pkcs11 {

// Labels of the objects this token library keeps on a token.
extern const char kSignLabel[];         // signing key and certificate
extern const char kEncLabel[];          // encryption key and certificate
extern const char kPendingSignLabel[];  // signing key of a certificate request
extern const char kPendingEncLabel[];   // encryption key waiting for its certificate

class Objects {
 public:
  Objects(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s) : f_(f), s_(s) {}

  // Objects of the class with that label (any label for null).
  std::vector<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS cls, const char *label) const;
  std::vector<CK_OBJECT_HANDLE> findById(CK_OBJECT_CLASS cls, const std::string &id) const;
  // The attribute's bytes; false when the token does not give them.
  bool attribute(CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type, std::string &out) const;

  // PKCS#1 v1.5 signature: the token's combined mechanism when it has one,
  // else the digest made here and the DigestInfo signed with CKM_RSA_PKCS.
  CK_RV sign(CK_OBJECT_HANDLE key, const EVP_MD *md, const std::string &data, std::string &sig) const;
  CK_RV decrypt(CK_OBJECT_HANDLE key, const std::string &data, Secret &plain) const;

  // A new RSA key pair: the private key on the token (sensitive, not
  // extractable), the public key for this session only.
  CK_RV generateKeyPair(int bits, bool forEncryption, const char *label, CK_OBJECT_HANDLE &priv,
                        CK_OBJECT_HANDLE &pub) const;
  // An RSA private key written to the token from OpenSSL's key.
  CK_RV createPrivateKey(EVP_PKEY *key, bool forEncryption, const char *label, CK_OBJECT_HANDLE &obj) const;
  CK_RV createCertificate(X509 *cert, const std::string &id, const char *label, CK_OBJECT_HANDLE &obj) const;
  CK_RV setLabel(CK_OBJECT_HANDLE obj, const char *label) const;
  CK_RV destroy(CK_OBJECT_HANDLE obj) const;

  // The RSA public key of a key object (from its modulus and exponent).
  PKey publicKey(CK_OBJECT_HANDLE key) const;
  // The key's modulus equals the certificate's.
  bool matches(CK_OBJECT_HANDLE key, X509 *cert) const;

 private:
  std::vector<CK_OBJECT_HANDLE> search(CK_ATTRIBUTE *t, CK_ULONG n) const;

  CK_FUNCTION_LIST *f_;
  CK_SESSION_HANDLE s_;
};

}  // namespace token::pkcs11
