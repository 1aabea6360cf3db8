// The SM2, SM3 and SM4 operations over OpenSSL's EVP objects, written once
// for BKey and BSymKey (national.cpp) and for the token libraries. The SM2
// user identity goes to OpenSSL on the key's context before the digest's
// initialisation (as OpenSSL's SM2 documentation does it), which then
// computes Z as GM/T 0009 says; a signature is the DER of (r, s) and a
// cipher text the GM/T 0009 structure (x, y, C3, C2). Buffers that may hold
// secrets (decrypted keys) are the caller's to wipe.
#pragma once

#include <openssl/asn1.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace crypto {

// The longest user identity OpenSSL takes (its bit length is a 16-bit
// field of Z, and OpenSSL keeps it below 65535 bits).
constexpr size_t kSm2MaxIdentity = 8190;
// The SM4 block and key size.
constexpr int kSm4Block = 16;

// SM3, fetched once; null when the library has none.
QLCRYPT_API const EVP_MD *sm3();

// An SM2-with-SM3 signing or verifying context for key and the user
// identity id. get() is null when it could not be made: key is no SM2 key,
// id is longer than kSm2MaxIdentity, or OpenSSL failed. Used by one thread.
class QLCRYPT_API Sm2DigestContext {
 public:
  // A context for signing (sign true) or verifying with key under id.
  Sm2DigestContext(EVP_PKEY *key, const std::string &id, bool sign);
  ~Sm2DigestContext();
  Sm2DigestContext(const Sm2DigestContext &) = delete;
  Sm2DigestContext &operator=(const Sm2DigestContext &) = delete;
  // The digest context, for EVP_DigestSign and the *_sign_ctx calls.
  EVP_MD_CTX *get() const { return ok_ ? md_ : nullptr; }

 private:
  EVP_PKEY_CTX *pctx_ = nullptr;  // outlives md_, which uses it
  EVP_MD_CTX *md_ = nullptr;
  bool ok_ = false;
};

// The SM2 signature of data with the private key and identity id; false
// (sig unchanged) on failure.
QLCRYPT_API bool sm2Sign(EVP_PKEY *key, const std::string &id, const unsigned char *data, size_t len,
                         std::string &sig);
// sig is an SM2 signature of data under the key and id.
QLCRYPT_API bool sm2Verify(EVP_PKEY *key, const std::string &id, const unsigned char *data, size_t len,
                           const unsigned char *sig, size_t sigLen);
// SM3 of Z and data (32 bytes), Z from the key's public point and id: the
// digest that an SM2 signature of data signs, for a device that signs
// digests. False when key is no SM2 key or id too long.
QLCRYPT_API bool sm2MessageDigest(EVP_PKEY *key, const std::string &id, const unsigned char *data, size_t len,
                                  std::string &digest);
// The identity as a new OCTET STRING, for the X509_*_set0_distinguishing_id
// calls that take it; null on failure.
QLCRYPT_API ASN1_OCTET_STRING *sm2IdentityOctets(const std::string &id);

// Public-key encryption to key and decryption with it, in the key's own
// scheme: SM2 for an SM2 key (GM/T 0009 cipher text), PKCS#1 v1.5 for RSA.
// False (out unchanged) on failure and for an empty input or one of more
// than INT_MAX / 4 bytes.
QLCRYPT_API bool pkeyEncrypt(EVP_PKEY *key, const unsigned char *in, size_t len, std::string &out);
QLCRYPT_API bool pkeyDecrypt(EVP_PKEY *key, const unsigned char *in, size_t len, std::string &out);

// SM4-CBC with PKCS#7 padding, 16-byte key and IV, len bytes from in to out
// (which takes len + 16): the output length, or -1 (a decryption of no whole
// blocks or whose padding does not check out included).
QLCRYPT_API int sm4Cbc(bool encrypt, const unsigned char *key, const unsigned char *iv, const unsigned char *in,
                       unsigned char *out, int len);
// SM4 in output feedback with 8 feedback bits (one direction serves both):
// len bytes from in to out; len, or -1.
QLCRYPT_API int sm4Ofb8(const unsigned char *key, const unsigned char *iv, const unsigned char *in, unsigned char *out,
                        int len);

}  // namespace crypto
