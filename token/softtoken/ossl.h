// Small owners for OpenSSL objects inside the software token.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "platform/secret.h"

namespace tessel {

template <typename T, void (*F)(T *)>
struct Deleter {
  void operator()(T *p) const { F(p); }
};

using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Req = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using P7 = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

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

}  // namespace tessel
