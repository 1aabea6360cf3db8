// Flat software-crypto functions, bound by ordinal. Each builds its key
// object for the length of the call inside the boundary guard.
// RC4 has no EVP form in the default provider; the low-level RC4 routines
// (deprecated in OpenSSL 3) are still in libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/crypto.h>
#include <openssl/rc4.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/platform/settings.h"

namespace {

using exports::giveBuffer;
using exports::guard;
using exports::validBytes;
using exports::writeError;
using platform::Secret;

const char kKeyLengthText[] = "QLCR034 SEVerify Public Key Length Error.";
const char kInvalidKeyText[] = "QLCR035 SEVerify Invalid Public Key.";
const char kSignatureLengthText[] = "QLCR036 SEVerify Signature Length Error.";
const char kSignatureText[] = "QLCR037 SEVerify Signature Error.";
const char kKeyLoadText[] = "public key load err";

constexpr int kMaxVerifyBytes = 2048;
// The shortest DER of an SM2 signature: SEQUENCE of two one-byte INTEGERs.
constexpr int kMinSm2Signature = 8;

// Writes a text into the message buffer; gives false.
int refuse(char *msg, const char *text) {
  writeError(msg, text);
  return 0;
}

// The guard of the functions with a message buffer: a BException's message
// goes to the buffer, any other exception writes otherText (when given);
// after an exception the result is 0.
template <typename Body>
int withMessage(char *msg, const char *otherText, Body &&body) noexcept {
  return guard(
      0,
      [&] {
        try {
          return body();
        } catch (const BException &e) {
          writeError(msg, e.Message());
          return 0;
        }
      },
      [&] { return otherText ? refuse(msg, otherText) : 0; });
}

// The symmetric functions: len bytes from in into *out with the DES key.
int symmetric(bool encrypt, int alg, const Secret &key, const unsigned char *in, unsigned char **out, int len) {
  if (!out || !validBytes(in, len) || (len > 0 && !*out)) return -1;
  // A DES key of fewer than 8 bytes gives no schedule to run on, nor an SM4
  // key of other than 16 bytes.
  if (alg == BSYM_ALG_DES && key.size() < 8) return -1;
  if (alg == BSYM_ALG_SM4 && key.size() != 16) return -1;
  BSymKey sym(alg, key.str());
  return encrypt ? SEEncrypt(&sym, in, *out, len, BSYM_MODE_OFB8) : SEDecrypt(&sym, in, *out, len, BSYM_MODE_OFB8);
}

int symmetricText(bool encrypt, const char *key, int alg, const unsigned char *in, unsigned char **out, int len) {
  return guard(-1, [&] { return symmetric(encrypt, alg, Secret(key), in, out, len); });
}

int symmetricBytes(bool encrypt, const unsigned char *key, int keyLen, const unsigned char *in,
                   unsigned char **out, int len) {
  if (!validBytes(key, keyLen)) return -1;
  return guard(-1, [&] {
    return symmetric(encrypt, BSYM_ALG_DES, Secret(key, static_cast<size_t>(keyLen)), in, out, len);
  });
}

void hmac(bool sha1, const unsigned char *key, int keyLen, const char *msg, unsigned char *out, int *outLen) {
  if (!outLen) return;
  *outLen = 0;
  if (!validBytes(key, keyLen) || !msg || !out) return;
  guard([&] {
    Secret k(key, static_cast<size_t>(keyLen));
    Secret code(sha1 ? SEHMAC_SHA1(k.str(), msg) : SEHMAC_MD5(k.str(), msg));
    giveBuffer(code.str(), out, outLen);
  });
}

// An SM2 public key (point or SubjectPublicKeyInfo) that is not an RSA key,
// or null. An RSA key is read as before, so an RSA caller meets no change.
std::unique_ptr<BKey> sm2Key(const std::string &bytes) {
  try {
    BKey rsa(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, bytes);
    return nullptr;
  } catch (const BException &) {
  }
  try {
    auto key = std::make_unique<BKey>(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, bytes);
    return key->IsValidate() ? std::move(key) : nullptr;
  } catch (const BException &) {
    return nullptr;
  }
}

// An SM2 signature (DER of r, s, at most 72 bytes) over SM3 with the
// default user identity.
int verifySm2(BKey &key, const unsigned char *data, int dataLen, const unsigned char *sig, int sigLen, char *msg) {
  if (sigLen < kMinSm2Signature || sigLen > BSM2_MAX_SIGNATURE || !sig) return refuse(msg, kSignatureLengthText);
  if (validBytes(data, dataLen) && SEVerify(&key, data, dataLen, sig, sigLen, BDIGEST_SM3)) return 1;
  return refuse(msg, kSignatureText);
}

}  // namespace

QLCRYPT_FLAT void QLCRYPT_CALL SoftRc4(const unsigned char *in, int len, unsigned char **out, const char *key) {
  if (!out || !validBytes(in, len) || (len > 0 && !*out)) return;
  guard([&] {
    const size_t given = key ? std::strlen(key) : 0;
    const Secret k = given >= 2 ? Secret(key, given) : Secret(platform::setting("RC4_DEFAULT_KEY"));
    if (k.empty() || k.size() > static_cast<size_t>(INT32_MAX)) return;
    RC4_KEY schedule;
    RC4_set_key(&schedule, static_cast<int>(k.size()), k.bytes());
    if (len > 0) RC4(&schedule, static_cast<size_t>(len), in, *out);
    OPENSSL_cleanse(&schedule, sizeof schedule);
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL SoftDecrypt(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len) {
  return symmetricText(false, key, alg, in, out, len);
}

QLCRYPT_FLAT int QLCRYPT_CALL SoftDigest(const unsigned char *data, int len, int digest, unsigned char *out,
                                         int *outLen, char *err) {
  if (!validBytes(data, len) || !out || !outLen) return 0;
  return withMessage(err, nullptr, [&] {
    unsigned char d[64];  // at least EVP_MAX_MD_SIZE
    const int n = SEDigestInto(data, static_cast<size_t>(len), digest, d);
    return giveBuffer(std::string_view(reinterpret_cast<const char *>(d), static_cast<size_t>(n)), out, outLen)
               ? 1
               : 0;
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL SoftEncrypt(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len) {
  return symmetricText(true, key, alg, in, out, len);
}

QLCRYPT_FLAT void QLCRYPT_CALL SoftHmacMd5(const unsigned char *key, int keyLen, const char *msg,
                                           unsigned char *out, int *outLen) {
  hmac(false, key, keyLen, msg, out, outLen);
}

QLCRYPT_FLAT void QLCRYPT_CALL SoftHmacSha1(const unsigned char *key, int keyLen, const char *msg,
                                            unsigned char *out, int *outLen) {
  hmac(true, key, keyLen, msg, out, outLen);
}

QLCRYPT_FLAT int QLCRYPT_CALL SoftVerify(const unsigned char *pub, int pubLen, const unsigned char *data,
                                         int dataLen, const unsigned char *sig, int sigLen, char *msg) {
  if (pubLen < 0 || pubLen > kMaxVerifyBytes) return refuse(msg, kKeyLengthText);
  if (pubLen > 0 && !pub) return refuse(msg, kKeyLoadText);
  return withMessage(msg, kSignatureText, [&] {
    const std::string keyBytes = exports::bytes(pub, pubLen);
    std::unique_ptr<BKey> sm2 = sm2Key(keyBytes);
    if (sm2) return verifySm2(*sm2, data, dataLen, sig, sigLen, msg);
    BKey key(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, keyBytes);
    if (!key.IsValidate()) return refuse(msg, kInvalidKeyText);
    if (sigLen < key.Length() || sigLen > kMaxVerifyBytes || (sigLen > 0 && !sig))
      return refuse(msg, kSignatureLengthText);
    if (validBytes(data, dataLen) && SEVerify(&key, data, dataLen, sig, sigLen, BDIGEST_SHA1)) return 1;
    return refuse(msg, kSignatureText);
  });
}

QLCRYPT_FLAT int QLCRYPT_CALL SoftDesEncrypt(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len) {
  return symmetricBytes(true, key, keyLen, in, out, len);
}

QLCRYPT_FLAT int QLCRYPT_CALL SoftDesDecrypt(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len) {
  return symmetricBytes(false, key, keyLen, in, out, len);
}
