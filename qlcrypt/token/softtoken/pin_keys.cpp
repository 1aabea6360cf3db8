#include "qlcrypt/token/softtoken/internal/pin_keys.h"

#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "qlcrypt/platform/settings.h"

namespace tessel {
namespace {

const size_t kIvBytes = 12;
const size_t kTagBytes = 16;

}  // namespace

std::string pinBytesFromAnsi(const std::string &pin) {
  Secret out;
  return pinFromAnsi(pin, out) ? out.str() : pin;
}

bool derivePinKeys(const std::string &pin, const std::string &salt, long iterations, PinKeys &out) {
  if (iterations <= 0 || iterations > 0x7FFFFFFF) return false;
  unsigned char buf[64];
  int ok = PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                             reinterpret_cast<const unsigned char *>(salt.data()),
                             static_cast<int>(salt.size()), static_cast<int>(iterations),
                             EVP_sha256(), sizeof buf, buf);
  if (ok == 1) {
    out.verifier.str().assign(reinterpret_cast<char *>(buf), 32);
    out.kek.str().assign(reinterpret_cast<char *>(buf) + 32, 32);
  }
  OPENSSL_cleanse(buf, sizeof buf);
  return ok == 1;
}

bool setPin(TokenRecord &r, const std::string &pin, Secret &kek) {
  std::optional<long> iterations = platform::settingInt("TOKEN_PIN_ITERATIONS");
  if (!iterations || *iterations < 1) return false;
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(&salt[0]), static_cast<int>(salt.size())) != 1)
    return false;
  PinKeys keys;
  if (!derivePinKeys(pin, salt, *iterations, keys)) return false;
  r.salt = salt;
  r.iterations = *iterations;
  r.verifier = keys.verifier.str();
  kek = keys.kek;
  return true;
}

bool verifierMatches(const TokenRecord &r, const PinKeys &keys) {
  return r.verifier.size() == keys.verifier.size() &&
         CRYPTO_memcmp(r.verifier.data(), keys.verifier.bytes(), r.verifier.size()) == 0;
}

bool wrapKey(const Secret &kek, const std::string &number, const Secret &plain, std::string &wrapped) {
  if (kek.size() != 32 || plain.empty()) return false;
  unsigned char iv[kIvBytes];
  if (RAND_bytes(iv, sizeof iv) != 1) return false;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(kIvBytes + plain.size() + kTagBytes, '\0');
  unsigned char *o = reinterpret_cast<unsigned char *>(&out[0]);
  std::copy(iv, iv + kIvBytes, o);
  int n = 0, m = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.bytes(), iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(number.data()),
                        static_cast<int>(number.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o + kIvBytes, &n, plain.bytes(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kIvBytes + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + kIvBytes + plain.size()) != 1)
    return false;
  wrapped.swap(out);
  return true;
}

bool unwrapKey(const Secret &kek, const std::string &number, const std::string &wrapped, Secret &plain) {
  plain.wipe();
  if (kek.size() != 32 || wrapped.size() <= kIvBytes + kTagBytes) return false;
  const unsigned char *w = reinterpret_cast<const unsigned char *>(wrapped.data());
  size_t len = wrapped.size() - kIvBytes - kTagBytes;
  Secret out(std::string(len, '\0'));
  unsigned char *o = reinterpret_cast<unsigned char *>(&out.str()[0]);
  unsigned char tag[kTagBytes];
  std::copy(w + kIvBytes + len, w + wrapped.size(), tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int n = 0, m = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, kek.bytes(), w) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char *>(number.data()),
                        static_cast<int>(number.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &n, w + kIvBytes, static_cast<int>(len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + n, &m) != 1)
    return false;
  plain = out;
  return true;
}

PKey unwrapPrivateKey(const Secret &kek, const std::string &number, const std::string &wrapped) {
  Secret der;
  if (!unwrapKey(kek, number, wrapped, der)) return nullptr;
  return tokenKeyFromDer(der.str());
}

bool wrapPrivateKey(const Secret &kek, const std::string &number, EVP_PKEY *key, std::string &wrapped) {
  Secret der = privateKeyToDer(key);
  return !der.empty() && wrapKey(kek, number, der, wrapped);
}

bool rewrapForNewPin(TokenRecord &r, const Secret &oldKek, const std::string &newPin) {
  TokenRecord next = r;
  Secret newKek;
  if (!setPin(next, newPin, newKek)) return false;
  std::vector<std::string *> fields = {&next.signKey, &next.encKey, &next.pendingKey, &next.pendingEncKey};
  for (RetiredPair &pair : next.retiredEnc) fields.push_back(&pair.key);
  for (std::string *field : fields) {
    if (field->empty()) continue;
    Secret plain;
    if (!unwrapKey(oldKek, r.number, *field, plain) || !wrapKey(newKek, r.number, plain, *field)) return false;
  }
  next.failures = 0;
  r = std::move(next);
  return true;
}

}  // namespace tessel
