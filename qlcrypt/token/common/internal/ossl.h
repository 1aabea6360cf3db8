// The OpenSSL owners, key and DER helpers of the token libraries.
#pragma once

#include <optional>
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

// The algorithms of token keys.
enum class KeyAlg { Rsa, Sm2 };

// The algorithm of a key: SM2 for a key on the SM2 curve, RSA for an RSA
// key, nullopt for anything else.
std::optional<KeyAlg> keyAlgOf(const EVP_PKEY *key);

// DER helpers; null / empty on failure.
PKey privateKeyFromDer(const std::string &der);  // RSA only: PKCS#1 RSAPrivateKey or PKCS#8
// An RSA key as privateKeyFromDer reads it, or an SM2 key (OpenSSL key type
// "SM2") from a SEC1 ECPrivateKey or a PKCS#8 PrivateKeyInfo on the SM2
// curve. The whole of der must be the key.
PKey tokenKeyFromDer(const std::string &der);
Secret privateKeyToDer(EVP_PKEY *key);  // RSA: PKCS#1 RSAPrivateKey; SM2: SEC1 ECPrivateKey
Cert certFromDer(const std::string &der);
std::string certToDer(X509 *cert);
PKey generateRsaKey(int bits);
PKey generateKey(KeyAlg alg, int rsaBits);
// The private key belongs to the certificate's public key (for SM2 keys: the
// same point, whichever OpenSSL key type holds it).
bool keyMatchesCert(EVP_PKEY *key, X509 *cert);
// The certificate carries an SM2 key.
bool certIsSm2(X509 *cert);

// The OpenSSL error queue of the thread holds an allocation failure; the
// queue is emptied.
bool opensslOutOfMemory();

// Hex for the store file.
// The bytes of an ASN.1 string (empty for null).
std::string octets(const ASN1_STRING *s);

std::string toHex(const std::string &bytes);
bool fromHex(const std::string &hex, std::string &bytes);

// Base64 without line breaks; decoding rejects anything outside the alphabet.
std::string base64Encode(const std::string &bytes);
bool base64Decode(const std::string &text, std::string &bytes);

}  // namespace token::common
