// The OpenSSL owners and DER helpers of the software token.
#pragma once

#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/platform/internal/secret.h"

namespace token::common {

using crypto::Bio;
using crypto::Cert;
using crypto::CipherCtx;
using crypto::MdCtx;
using crypto::Name;
using crypto::P7;
using crypto::PKey;
using crypto::PKeyCtx;
using crypto::Req;
using platform::Secret;

// DER helpers; null / empty on failure.
PKey privateKeyFromDer(const std::string &der);  // PKCS#1 RSAPrivateKey or PKCS#8
Secret privateKeyToDer(EVP_PKEY *key);           // PKCS#8
Cert certFromDer(const std::string &der);
std::string certToDer(X509 *cert);
PKey generateRsaKey(int bits);
bool keyMatchesCert(EVP_PKEY *key, X509 *cert);

// Hex for the store file.
std::string toHex(const std::string &bytes);
bool fromHex(const std::string &hex, std::string &bytes);

// Base64 without line breaks; decoding rejects anything outside the alphabet.
std::string base64Encode(const std::string &bytes);
bool base64Decode(const std::string &text, std::string &bytes);

}  // namespace token::common
