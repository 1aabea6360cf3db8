// Owners of OpenSSL objects (each frees its object with the matching _free
// call) and DER output as a byte string: the one set for every module.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace crypto {

template <typename T, void (*Free)(T *)>
struct Deleter {
  void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)>
using Owner = std::unique_ptr<T, Deleter<T, Free>>;

using PKey = Owner<EVP_PKEY, EVP_PKEY_free>;
using PKeyCtx = Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtx = Owner<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtx = Owner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Cert = Owner<X509, X509_free>;
using Req = Owner<X509_REQ, X509_REQ_free>;
using Name = Owner<X509_NAME, X509_NAME_free>;
using Bio = Owner<BIO, BIO_free_all>;
using P7 = Owner<PKCS7, PKCS7_free>;
// Big numbers may hold key material: cleared when freed.
using Bn = Owner<BIGNUM, BN_clear_free>;
using BnCtx = Owner<BN_CTX, BN_CTX_free>;

// The DER bytes that an i2d_ function writes for object; empty when it fails.
template <typename T, typename Encode>
std::string derOf(T *object, Encode encode) {
  unsigned char *p = nullptr;
  const int n = encode(object, &p);
  if (n <= 0) return std::string();
  std::string out(reinterpret_cast<char *>(p), static_cast<size_t>(n));
  OPENSSL_free(p);
  return out;
}

}  // namespace crypto
