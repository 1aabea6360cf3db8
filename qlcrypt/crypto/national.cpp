// SM2 signatures and encryption, SM3 and SM4 over OpenSSL 3. The SM2 user
// identity goes to OpenSSL on the key's context (EVP_PKEY_CTX_set1_id),
// which then computes Z as GM/T 0009 says; the signature is the DER of
// (r, s) and the cipher text the GM/T 0009 structure (x, y, C3, C2) that
// OpenSSL's SM2 encryption writes. SM4 in output feedback with 8 feedback
// bits has no EVP form: it runs over the SM4 block (ECB) byte by byte.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "qlcrypt/crypto/internal/national.h"
#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/settings.h"

namespace crypto {
namespace {

constexpr int kBlock = 16;
// The identity's bit length is a 16-bit field of Z; OpenSSL takes less.
constexpr size_t kMaxIdentity = BSM2_MAX_ID;
// Lengths the cipher-text structure and OpenSSL's int counts carry safely.
constexpr size_t kMaxSm2Input = INT_MAX / 4;

EVP_PKEY *envelopeOf(const BKey *key) { return static_cast<EVP_PKEY *>(key->Data()); }

const EVP_CIPHER *sm4Cipher(int mode) {
  static EVP_CIPHER *const cbc = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
  static EVP_CIPHER *const ecb = EVP_CIPHER_fetch(nullptr, "SM4-ECB", nullptr);
  return mode == BSYM_MODE_CBC ? cbc : ecb;
}

// The 16-byte IV setting; false when the setting is not exactly 16 bytes.
bool sm4Iv(unsigned char iv[kBlock]) {
  const std::string s = platform::setting("SM4_IV");
  if (s.size() != static_cast<size_t>(kBlock)) return false;
  std::memcpy(iv, s.data(), kBlock);
  return true;
}

// An SM2 signing or verifying context on md for the key with identity id.
// The key context stays the caller's (set_pkey_ctx does not take it).
bool sm2Context(EVP_MD_CTX *md, PKeyCtx *pctx, const BKey *key, const std::string &id, bool sign) {
  const EVP_MD *digest = sm3();
  if (!md || !digest || id.size() > kMaxIdentity) return false;
  pctx->reset(EVP_PKEY_CTX_new_from_pkey(nullptr, envelopeOf(key), nullptr));
  if (!*pctx || EVP_PKEY_CTX_set1_id(pctx->get(), id.data(), static_cast<int>(id.size())) <= 0) return false;
  EVP_MD_CTX_set_pkey_ctx(md, pctx->get());
  return (sign ? EVP_DigestSignInit(md, nullptr, digest, nullptr, envelopeOf(key))
               : EVP_DigestVerifyInit(md, nullptr, digest, nullptr, envelopeOf(key))) == 1;
}

int sm4Cbc(bool encrypt, const unsigned char *key, const unsigned char *iv, const unsigned char *in,
           unsigned char *out, int len) {
  if (!encrypt && (len % kBlock != 0 || len == 0)) return -1;
  if (encrypt && len > INT_MAX - kBlock) return -1;
  const EVP_CIPHER *cipher = sm4Cipher(BSYM_MODE_CBC);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  static const unsigned char none = 0;
  int n = 0, last = 0;
  if (!cipher || !ctx || EVP_CipherInit_ex2(ctx.get(), cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &n, len ? in : &none, len) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + n, &last) != 1)
    return -1;  // a decryption whose padding does not check out included
  return n + last;
}

int sm4Ofb8(const unsigned char *key, const unsigned char *iv, const unsigned char *in, unsigned char *out,
            int len) {
  const EVP_CIPHER *cipher = sm4Cipher(BSYM_MODE_OFB8);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx || EVP_EncryptInit_ex2(ctx.get(), cipher, key, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return -1;
  unsigned char reg[kBlock], block[kBlock];
  std::memcpy(reg, iv, kBlock);
  int ok = 1;
  for (int i = 0; i < len && ok; ++i) {
    int n = 0;
    ok = EVP_EncryptUpdate(ctx.get(), block, &n, reg, kBlock) == 1 && n == kBlock;
    // The register moves one byte to the left and takes the output byte.
    std::memmove(reg, reg + 1, kBlock - 1);
    reg[kBlock - 1] = block[0];
    out[i] = static_cast<unsigned char>(in[i] ^ block[0]);
  }
  OPENSSL_cleanse(reg, sizeof reg);
  OPENSSL_cleanse(block, sizeof block);
  return ok ? len : -1;
}

}  // namespace

const EVP_MD *sm3() {
  static EVP_MD *const md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  return md;
}

std::string sm2Sign(const BKey *key, const unsigned char *data, size_t len, const std::string &id) {
  static const unsigned char none = 0;
  PKeyCtx pctx;  // outlives md, which uses it
  MdCtx md(EVP_MD_CTX_new());
  unsigned char sig[BSM2_MAX_SIGNATURE + 8];
  size_t sigLen = sizeof sig;
  if (!sm2Context(md.get(), &pctx, key, id, true) ||
      EVP_DigestSign(md.get(), sig, &sigLen, len ? data : &none, len) != 1 || sigLen > BSM2_MAX_SIGNATURE)
    throw BException("err evp sign");
  return std::string(reinterpret_cast<char *>(sig), sigLen);
}

bool sm2Verify(const BKey *key, const unsigned char *data, size_t len, const unsigned char *sig, size_t sigLen,
               const std::string &id) {
  static const unsigned char none = 0;
  if (sigLen == 0 || sigLen > BSM2_MAX_SIGNATURE) return false;
  PKeyCtx pctx;
  MdCtx md(EVP_MD_CTX_new());
  return sm2Context(md.get(), &pctx, key, id, false) &&
         EVP_DigestVerify(md.get(), sig, sigLen, len ? data : &none, len) == 1;
}

int sm2Encrypt(const BKey *key, const unsigned char *in, size_t len, std::string *out) {
  // An empty message has no cipher text of its own (C2 would be empty).
  if (len == 0 || len > kMaxSm2Input) return -1;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, envelopeOf(key), nullptr));
  size_t n = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_encrypt(ctx.get(), nullptr, &n, in, len) != 1)
    return -1;
  std::string buf(n, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(&buf[0]), &n, in, len) != 1 || n > buf.size())
    return -1;
  buf.resize(n);
  out->swap(buf);
  return 0;
}

int sm2Decrypt(const BKey *key, const unsigned char *in, size_t len, std::string *out) {
  if (len == 0 || len > kMaxSm2Input) return -1;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, envelopeOf(key), nullptr));
  size_t n = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, len) != 1)
    return -1;
  platform::Secret buf = platform::Secret::zeros(n);
  if (EVP_PKEY_decrypt(ctx.get(), buf.data(), &n, in, len) != 1 || n > buf.size()) return -1;
  out->assign(reinterpret_cast<char *>(buf.data()), n);
  return 0;
}

int sm4Apply(bool encrypt, const BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode) {
  if (mode != BSYM_MODE_CBC && mode != BSYM_MODE_OFB8) return -1;
  unsigned char iv[kBlock];
  if (!sm4Iv(iv)) return -1;
  const unsigned char *k = static_cast<const unsigned char *>(key->Key());
  const int n = mode == BSYM_MODE_CBC ? sm4Cbc(encrypt, k, iv, in, out, len) : sm4Ofb8(k, iv, in, out, len);
  OPENSSL_cleanse(iv, sizeof iv);
  return n;
}

}  // namespace crypto
