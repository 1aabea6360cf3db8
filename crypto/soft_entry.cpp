// Flat software-crypto functions, bound by ordinal. Each builds its key
// object for the length of the call and never lets an exception out.
// RC4 has no EVP form in the default provider; the low-level RC4 routines
// (deprecated in OpenSSL 3) are still in libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/crypto.h>
#include <openssl/rc4.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "crypto/key.h"
#include "crypto/primitives.h"
#include "crypto/secret.h"
#include "platform/export.h"
#include "platform/settings.h"

namespace {

using qlcrypt::Secret;

const char MSG_KEY_LENGTH[] = "QLCR034 SEVerify Public Key Length Error.";
const char MSG_INVALID_KEY[] = "QLCR035 SEVerify Invalid Public Key.";
const char MSG_SIGNATURE_LENGTH[] = "QLCR036 SEVerify Signature Length Error.";
const char MSG_SIGNATURE[] = "QLCR037 SEVerify Signature Error.";

constexpr int MAX_VERIFY_BYTES = 2048;
constexpr size_t MAX_ERROR_TEXT = 255;

// Writes a text with its zero into the caller's message buffer.
void putText(char *buf, const char *text) {
  if (buf) std::memcpy(buf, text, std::strlen(text) + 1);
}

// A BException message up to and including its first zero byte (a zero is
// added when it has none).
void putMessage(char *buf, const BException &e) {
  if (!buf) return;
  const std::string &m = e.Message();
  size_t n = m.find('\0');
  if (n == std::string::npos) n = m.size();
  std::memcpy(buf, m.data(), n);
  buf[n] = '\0';
}

int symmetric(bool encrypt, int alg, const std::string &key, const unsigned char *in, unsigned char **out,
              int len) {
  if (!out || len < 0 || (len > 0 && (!in || !*out))) return -1;
  // A DES key of fewer than 8 bytes gives no schedule to run on.
  if (alg == BSYM_ALG_DES && key.size() < 8) return -1;
  BSymKey sym(alg, key);
  return encrypt ? SEEncrypt(&sym, in, *out, len, BSYM_MODE_OFB8) : SEDecrypt(&sym, in, *out, len, BSYM_MODE_OFB8);
}

int symmetricText(bool encrypt, const char *key, int alg, const unsigned char *in, unsigned char **out, int len) {
  try {
    Secret k(key, key ? std::strlen(key) : 0);
    return symmetric(encrypt, alg, k.str(), in, out, len);
  } catch (...) {
    return -1;
  }
}

int symmetricBytes(bool encrypt, const unsigned char *key, int keyLen, const unsigned char *in,
                   unsigned char **out, int len) {
  try {
    if (keyLen < 0 || (keyLen > 0 && !key)) return -1;
    Secret k(key, static_cast<size_t>(keyLen));
    return symmetric(encrypt, BSYM_ALG_DES, k.str(), in, out, len);
  } catch (...) {
    return -1;
  }
}

void hmacEntry(bool sha1, const unsigned char *key, int keyLen, const char *msg, unsigned char *out, int *outLen) {
  if (!outLen) return;
  try {
    *outLen = 0;
    if (keyLen < 0 || (keyLen > 0 && !key) || !msg || !out) return;
    Secret k(key, static_cast<size_t>(keyLen));
    Secret code(sha1 ? SEHMAC_SHA1(k.str(), msg) : SEHMAC_MD5(k.str(), msg));
    const std::string &c = code.str();
    std::memset(out, 0, c.size());
    std::memcpy(out, c.data(), c.size());
    *outLen = static_cast<int>(c.size());
  } catch (...) {
    *outLen = 0;
  }
}

}  // namespace

// Ordinal 17: RC4 over len bytes into *out. A key text of fewer than two
// bytes selects the default key setting. Encrypts and decrypts.
QLCRYPT_FLAT void SoftRc4(const unsigned char *in, int len, unsigned char **out, const char *key) {
  try {
    if (!out || len < 0 || (len > 0 && (!in || !*out))) return;
    const size_t given = key ? std::strlen(key) : 0;
    const std::string fallback = given >= 2 ? std::string() : platform::setting("RC4_DEFAULT_KEY");
    const char *k = given >= 2 ? key : fallback.data();
    const size_t kLen = given >= 2 ? given : fallback.size();
    if (kLen == 0 || kLen > static_cast<size_t>(INT32_MAX)) return;
    RC4_KEY schedule;
    RC4_set_key(&schedule, static_cast<int>(kLen), reinterpret_cast<const unsigned char *>(k));
    if (len > 0) RC4(&schedule, static_cast<size_t>(len), in, *out);
    OPENSSL_cleanse(&schedule, sizeof schedule);
  } catch (...) {
  }
}

// Ordinal 19: decryption with the algorithm code and the key text (DES OFB-8).
QLCRYPT_FLAT int SoftDecrypt(const char *key, int alg, const unsigned char *in, unsigned char **out, int len) {
  return symmetricText(false, key, alg, in, out, len);
}

// Ordinal 20: MD5 (0x301) or SHA-1 (0x302) of len bytes.
QLCRYPT_FLAT int SoftDigest(const unsigned char *data, int len, int digest, unsigned char *out, int *outLen,
                            char *err) {
  try {
    if (len < 0 || (len > 0 && !data) || !out || !outLen) return 0;
    unsigned char d[64];  // at least EVP_MAX_MD_SIZE
    const int n = SEDigestInto(data, static_cast<size_t>(len), digest, d);
    std::memcpy(out, d, static_cast<size_t>(n));
    *outLen = n;
    return 1;
  } catch (const BException &e) {
    if (err) {
      const std::string &m = e.Message();
      const size_t n = m.size() < MAX_ERROR_TEXT ? m.size() : MAX_ERROR_TEXT;
      std::memset(err, 0, n);
      std::memcpy(err, m.data(), n);
      if (std::memchr(err, 0, n) == nullptr) err[n] = '\0';
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

// Ordinal 21: encryption with the algorithm code and the key text (DES OFB-8).
QLCRYPT_FLAT int SoftEncrypt(const char *key, int alg, const unsigned char *in, unsigned char **out, int len) {
  return symmetricText(true, key, alg, in, out, len);
}

// Ordinal 22: HMAC-MD5 of the message text; 16 bytes, or length 0.
QLCRYPT_FLAT void SoftHmacMd5(const unsigned char *key, int keyLen, const char *msg, unsigned char *out,
                              int *outLen) {
  hmacEntry(false, key, keyLen, msg, out, outLen);
}

// Ordinal 23: HMAC-SHA1 of the message text; 20 bytes, or length 0.
QLCRYPT_FLAT void SoftHmacSha1(const unsigned char *key, int keyLen, const char *msg, unsigned char *out,
                               int *outLen) {
  hmacEntry(true, key, keyLen, msg, out, outLen);
}

// Ordinal 39: SHA-1 RSA signature check with a PKCS#1 public key. On false
// the message buffer (at least 42 bytes) says why.
QLCRYPT_FLAT int SoftVerify(const unsigned char *pub, int pubLen, const unsigned char *data, int dataLen,
                            const unsigned char *sig, int sigLen, char *msg) {
  try {
    if (pubLen < 0 || pubLen > MAX_VERIFY_BYTES) {
      putText(msg, MSG_KEY_LENGTH);
      return 0;
    }
    if (pubLen > 0 && !pub) {
      putText(msg, "public key load err");
      return 0;
    }
    std::optional<BKey> loaded;
    try {
      loaded.emplace(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC,
                     pubLen > 0 ? std::string(reinterpret_cast<const char *>(pub), static_cast<size_t>(pubLen))
                                : std::string());
    } catch (const BException &e) {
      putMessage(msg, e);
      return 0;
    }
    BKey &key = *loaded;
    if (!key.IsValidate()) {
      putText(msg, MSG_INVALID_KEY);
      return 0;
    }
    if (sigLen < key.Length() || sigLen > MAX_VERIFY_BYTES || (sigLen > 0 && !sig)) {
      putText(msg, MSG_SIGNATURE_LENGTH);
      return 0;
    }
    if (dataLen >= 0 && (dataLen == 0 || data) && SEVerify(&key, data, dataLen, sig, sigLen, BDIGEST_SHA1)) return 1;
    putText(msg, MSG_SIGNATURE);
    return 0;
  } catch (const BException &e) {
    putMessage(msg, e);
    return 0;
  } catch (...) {
    putText(msg, MSG_SIGNATURE);
    return 0;
  }
}

// Ordinal 41: DES OFB-8 encryption with the first 8 of keyLen key bytes.
QLCRYPT_FLAT int SoftDesEncrypt(const unsigned char *key, int keyLen, const unsigned char *in, unsigned char **out,
                                int len) {
  return symmetricBytes(true, key, keyLen, in, out, len);
}

// Ordinal 42: DES OFB-8 decryption (the same operation).
QLCRYPT_FLAT int SoftDesDecrypt(const unsigned char *key, int keyLen, const unsigned char *in, unsigned char **out,
                                int len) {
  return symmetricBytes(false, key, keyLen, in, out, len);
}
