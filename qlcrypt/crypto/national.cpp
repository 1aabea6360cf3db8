// The SM2 and SM4 operations of BKey and BSymKey, over national_evp.h: the
// key objects' EVP_PKEY and key bytes, the SM4_IV setting, and the results
// in the forms of the SE* functions.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "qlcrypt/crypto/internal/national.h"
#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/platform/settings.h"

namespace crypto {
namespace {

EVP_PKEY *envelopeOf(const BKey *key) { return static_cast<EVP_PKEY *>(key->Data()); }

// The 16-byte IV setting; false when the setting is not exactly 16 bytes.
bool sm4Iv(unsigned char iv[kSm4Block]) {
  const std::string s = platform::setting("SM4_IV");
  if (s.size() != static_cast<size_t>(kSm4Block)) return false;
  std::memcpy(iv, s.data(), kSm4Block);
  return true;
}

}  // namespace

std::string sm2Sign(const BKey *key, const unsigned char *data, size_t len, const std::string &id) {
  std::string sig;
  if (!sm2Sign(envelopeOf(key), id, data, len, sig) || sig.size() > BSM2_MAX_SIGNATURE)
    throw BException("err evp sign");
  return sig;
}

bool sm2Verify(const BKey *key, const unsigned char *data, size_t len, const unsigned char *sig, size_t sigLen,
               const std::string &id) {
  return sigLen <= BSM2_MAX_SIGNATURE && sm2Verify(envelopeOf(key), id, data, len, sig, sigLen);
}

int sm2Encrypt(const BKey *key, const unsigned char *in, size_t len, std::string *out) {
  return pkeyEncrypt(envelopeOf(key), in, len, *out) ? 0 : -1;
}

int sm2Decrypt(const BKey *key, const unsigned char *in, size_t len, std::string *out) {
  return pkeyDecrypt(envelopeOf(key), in, len, *out) ? 0 : -1;
}

int sm4Apply(bool encrypt, const BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode) {
  if (mode != BSYM_MODE_CBC && mode != BSYM_MODE_OFB8) return -1;
  unsigned char iv[kSm4Block];
  if (!sm4Iv(iv)) return -1;
  const unsigned char *k = static_cast<const unsigned char *>(key->Key());
  const int n = mode == BSYM_MODE_CBC ? sm4Cbc(encrypt, k, iv, in, out, len) : sm4Ofb8(k, iv, in, out, len);
  OPENSSL_cleanse(iv, sizeof iv);
  return n;
}

}  // namespace crypto
