// Names, key sizes and certificates as the bank's issuing system makes them
// for a token; shared by the token libraries.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/subject.h"

namespace token::common {

// Key size for new token keys (TOKEN_KEY_BITS), nullopt when unusable.
std::optional<int> keyBits();

// Algorithm of new token keys (TOKEN_KEY_ALG: "rsa" or "sm2"), nullopt when
// unusable.
std::optional<KeyAlg> keyAlgSetting();

// The subject name of a request or certificate: the non-empty attributes of
// subject in the order C, ST, L, O, OU, CN, emailAddress, each with the string
// type chosen from its bytes as for names built by the library
// (PrintableString, IA5String or T61String). Null when one cannot be encoded.
Name subjectName(const Subject &subject);

// A version-3 certificate for subjectKey, issued and signed by the CA: with
// SHA-256 by an RSA CA, with SM2-with-SM3 (default user identity) by an SM2 CA.
Cert issueCertificate(EVP_PKEY *caKey, X509 *caCert, EVP_PKEY *subjectKey, X509_NAME *subject,
                      long days, bool forEncryption);

// Signs a PKCS#10 request with its own key: SHA-256 with RSA, SM2-with-SM3
// with the default user identity for an SM2 key.
bool signRequest(X509_REQ *req, EVP_PKEY *key);
// The request's signature holds under its own public key (an SM2-with-SM3
// signature with the default user identity).
bool requestSignatureValid(X509_REQ *req);

}  // namespace token::common
