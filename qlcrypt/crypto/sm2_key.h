// SM2 keys over OpenSSL's EVP_PKEY (key type "SM2", curve "SM2"): reading
// the standard encodings, writing the canonical ones, and the user identity
// that SM2-signed certificates carry. A key built here always has key type
// "SM2", so that OpenSSL's SM2 signature and encryption find it. Used by
// BKey and by the token libraries.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace crypto {

// An SM2 public key from its encoding: the uncompressed point (exactly 65
// bytes, 04 || x || y) or a SubjectPublicKeyInfo DER on the SM2 curve
// (trailing bytes are not read). *consumed gets the bytes that form the key.
// Null for anything else, a point not on the curve included.
QLCRYPT_API EVP_PKEY *sm2ReadPublic(const unsigned char *p, size_t len, size_t *consumed);
// An SM2 private key: the 32-byte scalar, or a SEC1 ECPrivateKey DER on the
// SM2 curve (trailing bytes are not read) whose public key, when it carries
// one, belongs to the scalar. Null for anything else, a scalar outside
// [1, n - 2] included.
QLCRYPT_API EVP_PKEY *sm2ReadPrivate(const unsigned char *p, size_t len, size_t *consumed);
// The key's uncompressed point (65 bytes); empty when it has none.
QLCRYPT_API std::string sm2Point(const EVP_PKEY *pkey);
// The SEC1 ECPrivateKey DER of a private key (named curve, public key
// included); empty on failure. The caller wipes it.
QLCRYPT_API std::string sm2PrivateDer(const EVP_PKEY *pkey);
// The key is an SM2 key (on the SM2 curve), of whatever OpenSSL key type.
QLCRYPT_API bool isSm2(const EVP_PKEY *pkey);
// An SM2 key rebuilt from the public point of an EVP_PKEY on the SM2 curve
// (a certificate's key); null when it is none.
QLCRYPT_API EVP_PKEY *sm2PublicOf(const EVP_PKEY *pkey);
// A fresh SM2 key pair; null on failure.
QLCRYPT_API EVP_PKEY *sm2Generate();

// The certificate is signed with SM2 (SM2-with-SM3).
QLCRYPT_API bool sm2Signed(const X509 *cert);
// Sets the default user identity on the certificate, which OpenSSL needs to
// verify an SM2 signature on it. False when it cannot be set.
QLCRYPT_API bool setSm2Identity(X509 *cert);

}  // namespace crypto
