// The SE* functions. Single DES in output feedback with 8 feedback bits has
// no EVP form, so the low-level DES routine is used (deprecated in
// OpenSSL 3, still in libcrypto).
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "qlcrypt/crypto/primitives.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "qlcrypt/crypto/internal/national.h"
#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/internal/rc5.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/platform/settings.h"

namespace {

constexpr int kPkcs1Overhead = 11;
constexpr unsigned kMaxSignature = 1024;
constexpr size_t kPrfOut = 48;

using crypto::MdCtx;
using crypto::PKey;
using crypto::PKeyCtx;
// Working buffers that may hold key material or plain text are wiped when they go.
using platform::Secret;

const unsigned char *bytesOf(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

EVP_PKEY *envelopeOf(const BKey *key) { return static_cast<EVP_PKEY *>(key->Data()); }

// The 8-byte IV setting; false when the setting is not exactly 8 bytes.
bool symmetricIv(unsigned char iv[8]) {
  const std::string s = platform::setting("SYM_IV");
  if (s.size() != 8) return false;
  std::memcpy(iv, s.data(), 8);
  return true;
}

// DES in output feedback with 8 feedback bits; the same for both ways.
int desOfb8(BSymKey *key, const unsigned char *in, unsigned char *out, int len) {
  unsigned char iv[8];
  if (!symmetricIv(iv)) return -1;
  if (len > 0) DES_ofb_encrypt(in, out, 8, len, static_cast<DES_key_schedule *>(key->Key()), &iv);
  return len;
}

bool rsaReady(const BKey *key) { return key && key->Alg() == BKEY_ALG_RSA && key->Data() != nullptr; }
bool sm2Key(const BKey *key) { return key && key->Alg() == BKEY_ALG_SM2; }
bool sm2Ready(const BKey *key, int type) { return sm2Key(key) && key->Data() != nullptr && key->Type() == type; }
// SM2 signs over SM3 only.
void sm2Digest(int digest) {
  if (digest != BDIGEST_SM3) throw BException("md alg err");
}

// The RSA operation of the key's type, PKCS#1 v1.5 padding, no digest:
// public encrypt / private encrypt (raw PKCS#1 signature block), and
// private decrypt / public decrypt (signature recovery).
enum class RsaOp { Encrypt, Decrypt };

int rsaApply(const BKey *key, RsaOp op, const unsigned char *in, size_t len, Secret *out, size_t *outLen) {
  EVP_PKEY *pkey = envelopeOf(key);
  PKeyCtx ctx(EVP_PKEY_CTX_new(pkey, nullptr));
  if (!ctx) return -1;
  const bool pub = key->Type() == BKEY_TYPE_PUBLIC;
  int ok;
  if (op == RsaOp::Encrypt)
    ok = pub ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_sign_init(ctx.get());
  else
    ok = pub ? EVP_PKEY_verify_recover_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
  if (ok <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return -1;
  if (op == RsaOp::Decrypt && !pub) {
    // A padding failure must stay a failure (newer releases would otherwise
    // return a synthetic plain text); releases without the parameter ignore it.
    unsigned int zero = 0;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("rsa_pkcs1_implicit_rejection", &zero), OSSL_PARAM_END};
    EVP_PKEY_CTX_set_params(ctx.get(), params);
  }
  size_t n = out->size();
  if (op == RsaOp::Encrypt)
    ok = pub ? EVP_PKEY_encrypt(ctx.get(), out->data(), &n, in, len) : EVP_PKEY_sign(ctx.get(), out->data(), &n, in, len);
  else
    ok = pub ? EVP_PKEY_verify_recover(ctx.get(), out->data(), &n, in, len)
             : EVP_PKEY_decrypt(ctx.get(), out->data(), &n, in, len);
  if (ok <= 0) return -1;
  *outLen = n;
  return 0;
}

const EVP_MD *signatureDigest(int digest, const char *unavailable) {
  const EVP_MD *md;
  if (digest == BDIGEST_SHA1)
    md = EVP_sha1();
  else if (digest == BDIGEST_MD5)
    md = EVP_md5();
  else
    throw BException("md alg err");
  if (!md) throw BException(unavailable);
  return md;
}

bool canSign(const BKey *key) { return key && key->Type() == BKEY_TYPE_PRIVATE && key->IsValidate(); }
bool canVerify(const BKey *key) { return key && key->Type() == BKEY_TYPE_PUBLIC && key->IsValidate(); }

// Signs into sig (at least EVP_PKEY_get_size bytes); the signature length.
unsigned signInto(BKey *key, const unsigned char *data, size_t len, unsigned char *sig, int digest) {
  const EVP_MD *md = signatureDigest(digest, "err md");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) throw BException("err evp sign");
  unsigned sigLen = 0;
  if (EVP_SignInit(ctx.get(), md) != 1 || EVP_SignUpdate(ctx.get(), data, len) != 1 ||
      EVP_SignFinal(ctx.get(), sig, &sigLen, envelopeOf(key)) != 1)
    throw BException("err evp sign");
  return sigLen;
}

bool verify(BKey *key, const unsigned char *data, size_t len, const unsigned char *sig, size_t sigLen, int digest) {
  const EVP_MD *md = signatureDigest(digest, "err md load");
  if (sigLen > UINT_MAX) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  if (EVP_VerifyInit(ctx.get(), md) != 1 || EVP_VerifyUpdate(ctx.get(), data, len) != 1) return false;
  return EVP_VerifyFinal(ctx.get(), sig, static_cast<unsigned>(sigLen), envelopeOf(key)) > 0;
}

std::string hmac(const EVP_MD *md, size_t expected, const std::string &key, const std::string &msg) {
  if (key.size() > static_cast<size_t>(INT_MAX)) return std::string();
  static const unsigned char none = 0;
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(md, key.empty() ? &none : bytesOf(key), static_cast<int>(key.size()),
            msg.empty() ? &none : bytesOf(msg), msg.size(), code, &len) ||
      len != expected)
    return std::string();
  std::string out(reinterpret_cast<char *>(code), len);
  OPENSSL_cleanse(code, sizeof code);
  return out;
}

// P_hash(secret, seed) of TLS 1.0, xor-ed into out (kPrfOut bytes).
void pHashXor(const EVP_MD *md, const unsigned char *secret, size_t secretLen, const std::string &seed,
              unsigned char *out) {
  static const unsigned char none = 0;
  if (secretLen > static_cast<size_t>(INT_MAX)) throw BException("GENKEY error");
  const int keyLen = static_cast<int>(secretLen);
  const unsigned char *key = secretLen ? secret : &none;
  const size_t mdLen = static_cast<size_t>(EVP_MD_get_size(md));
  Secret a = Secret::zeros(mdLen), block = Secret::zeros(mdLen);
  Secret input = Secret::zeros(mdLen + seed.size());
  unsigned len = 0;
  // A(1) = HMAC(secret, seed)
  if (!HMAC(md, key, keyLen, seed.empty() ? &none : bytesOf(seed), seed.size(), a.data(), &len))
    throw BException("GENKEY error");
  if (!seed.empty()) std::memcpy(input.data() + mdLen, seed.data(), seed.size());
  for (size_t done = 0; done < kPrfOut;) {
    std::memcpy(input.data(), a.data(), mdLen);
    if (!HMAC(md, key, keyLen, input.data(), input.size(), block.data(), &len))
      throw BException("GENKEY error");
    for (size_t i = 0; i < mdLen && done < kPrfOut; ++i, ++done) out[done] ^= block.data()[i];
    if (!HMAC(md, key, keyLen, a.data(), mdLen, a.data(), &len)) throw BException("GENKEY error");
  }
}

}  // namespace

// ---- RSA -------------------------------------------------------------------

int SEEncrypt(BKey *key, const std::string &in, std::string &out) {
  if (sm2Key(key)) return sm2Ready(key, BKEY_TYPE_PUBLIC) ? crypto::sm2Encrypt(key, bytesOf(in), in.size(), &out) : -1;
  if (!rsaReady(key)) return -1;
  const int modulus = key->Length();
  if (modulus <= kPkcs1Overhead || in.size() > static_cast<size_t>(modulus - kPkcs1Overhead)) return -1;
  if (key->Type() != BKEY_TYPE_PUBLIC && key->Type() != BKEY_TYPE_PRIVATE) return -1;
  Secret buf = Secret::zeros(static_cast<size_t>(modulus));
  size_t n = 0;
  if (rsaApply(key, RsaOp::Encrypt, bytesOf(in), in.size(), &buf, &n) != 0 || n != static_cast<size_t>(modulus))
    return -1;
  out.assign(reinterpret_cast<char *>(buf.data()), n);
  return 0;
}

int SEDecrypt(BKey *key, const std::string &in, std::string &out) {
  if (sm2Key(key)) return sm2Ready(key, BKEY_TYPE_PRIVATE) ? crypto::sm2Decrypt(key, bytesOf(in), in.size(), &out) : -1;
  if (!rsaReady(key)) return -1;
  const int modulus = key->Length();
  if (modulus <= 0 || in.size() > static_cast<size_t>(modulus)) return -1;
  if (key->Type() != BKEY_TYPE_PUBLIC && key->Type() != BKEY_TYPE_PRIVATE) return -1;
  Secret buf = Secret::zeros(static_cast<size_t>(modulus));
  size_t n = 0;
  if (rsaApply(key, RsaOp::Decrypt, bytesOf(in), in.size(), &buf, &n) != 0) return -1;
  out.assign(reinterpret_cast<char *>(buf.data()), n);
  return 0;
}

// ---- symmetric ---------------------------------------------------------------

int SEEncrypt(BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode) {
  if (!key || len < 0 || (len > 0 && (!in || !out))) return -1;
  if (key->Alg() == BSYM_ALG_DES && mode == BSYM_MODE_OFB8) return desOfb8(key, in, out, len);
  if (key->Alg() == BSYM_ALG_SM4) return out ? crypto::sm4Apply(true, key, in, out, len, mode) : -1;
  unsigned char iv[8];
  if (key->Alg() == BSYM_ALG_RC5 && mode == BSYM_MODE_CBC) {
    if (!out || len > INT_MAX - 8 || !symmetricIv(iv)) return -1;
    // Whole blocks straight from the input, then the last block with the
    // padding: n = 8 - len % 8 bytes of value n - 1.
    const crypto::Rc5Key &rc5 = *static_cast<const crypto::Rc5Key *>(key->Key());
    const size_t whole = static_cast<size_t>(len) / 8 * 8, rest = static_cast<size_t>(len) - whole;
    const int pad = 8 - static_cast<int>(rest);
    unsigned char last[8];
    if (rest) std::memcpy(last, in + whole, rest);
    std::memset(last + rest, pad - 1, static_cast<size_t>(pad));
    if (whole) crypto::rc5CbcEncrypt(rc5, in, out, whole, iv);
    crypto::rc5CbcEncrypt(rc5, last, out + whole, 8, iv);
    OPENSSL_cleanse(last, sizeof last);
    return len + pad;
  }
  return -1;
}

int SEDecrypt(BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode) {
  if (!key || len < 0 || (len > 0 && (!in || !out))) return -1;
  if (key->Alg() == BSYM_ALG_DES && mode == BSYM_MODE_OFB8) return desOfb8(key, in, out, len);
  if (key->Alg() == BSYM_ALG_SM4) return out ? crypto::sm4Apply(false, key, in, out, len, mode) : -1;
  unsigned char iv[8];
  if (key->Alg() == BSYM_ALG_RC5 && mode == BSYM_MODE_CBC) {
    // Cipher text comes in whole blocks; anything else is not ours.
    if (len % 8 != 0 || !symmetricIv(iv)) return -1;
    if (len == 0) return 0;
    crypto::rc5CbcDecrypt(*static_cast<const crypto::Rc5Key *>(key->Key()), in, out, static_cast<size_t>(len), iv);
    return len - (out[len - 1] % 8 + 1);
  }
  return -1;
}

int SEEncrypt(BSymKey *key, const std::string &in, std::string &out, int mode) {
  if (in.size() > static_cast<size_t>(INT_MAX - 16)) return -1;
  Secret buf = Secret::zeros(in.size() + 16);
  int n = SEEncrypt(key, bytesOf(in), buf.data(), static_cast<int>(in.size()), mode);
  if (n < 0) return -1;
  out.assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(n));
  return 1;
}

int SEDecrypt(BSymKey *key, const std::string &in, std::string &out, int mode) {
  if (in.size() > static_cast<size_t>(INT_MAX - 16)) return -1;
  Secret buf = Secret::zeros(in.size() + 16);
  int n = SEDecrypt(key, bytesOf(in), buf.data(), static_cast<int>(in.size()), mode);
  if (n < 0) return -1;
  out.assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(n));
  return n;
}

// ---- signatures --------------------------------------------------------------

std::string SESign(BKey *key, const std::string &data, int digest) {
  if (!canSign(key)) return std::string();
  if (sm2Key(key)) {
    sm2Digest(digest);
    return crypto::sm2Sign(key, bytesOf(data), data.size(), BSM2_DEFAULT_ID);
  }
  const int size = EVP_PKEY_get_size(envelopeOf(key));
  Secret sig = Secret::zeros(size > 0 ? static_cast<size_t>(size) : 0);
  if (size <= 0) throw BException("err evp sign");
  unsigned n = signInto(key, bytesOf(data), data.size(), sig.data(), digest);
  if (n > kMaxSignature) throw BException("err evp sign length");
  return std::string(reinterpret_cast<char *>(sig.data()), n);
}

int SESign(BKey *key, const unsigned char *data, int len, unsigned char *sig, int *sigLen, int bufSize,
           int digest) {
  if (!canSign(key) || bufSize < key->Length() || len < 0 || !sig || !sigLen || (len > 0 && !data)) return -1;
  if (sm2Key(key)) {
    if (bufSize < BSM2_MAX_SIGNATURE) return -1;
    sm2Digest(digest);
    const std::string s = crypto::sm2Sign(key, data, static_cast<size_t>(len), BSM2_DEFAULT_ID);
    std::memcpy(sig, s.data(), s.size());
    *sigLen = static_cast<int>(s.size());
    return 0;
  }
  // EVP_SignFinal writes EVP_PKEY_get_size bytes, which is Length for RSA.
  const int size = EVP_PKEY_get_size(envelopeOf(key));
  if (size <= 0 || size > bufSize) return -1;
  unsigned n = signInto(key, data, static_cast<size_t>(len), sig, digest);
  if (n > static_cast<unsigned>(bufSize)) throw BException("err evp sign length");
  *sigLen = static_cast<int>(n);
  return 0;
}

bool SEVerify(BKey *key, const std::string &data, const std::string &sig, int digest) {
  if (!canVerify(key)) return false;
  if (sm2Key(key)) {
    sm2Digest(digest);
    return crypto::sm2Verify(key, bytesOf(data), data.size(), bytesOf(sig), sig.size(), BSM2_DEFAULT_ID);
  }
  return verify(key, bytesOf(data), data.size(), bytesOf(sig), sig.size(), digest);
}

bool SEVerify(BKey *key, const unsigned char *data, int len, const unsigned char *sig, int sigLen, int digest) {
  if (!canVerify(key)) return false;
  if (len < 0 || sigLen < 0 || (len > 0 && !data) || (sigLen > 0 && !sig)) return false;
  if (sm2Key(key)) {
    sm2Digest(digest);
    return crypto::sm2Verify(key, data, static_cast<size_t>(len), sig, static_cast<size_t>(sigLen), BSM2_DEFAULT_ID);
  }
  return verify(key, data, static_cast<size_t>(len), sig, static_cast<size_t>(sigLen), digest);
}

// ---- HMAC, digests, key derivation -----------------------------------------

std::string SEHMAC_MD5(const std::string &key, const std::string &msg) { return hmac(EVP_md5(), 16, key, msg); }

std::string SEHMAC_SHA1(const std::string &key, const std::string &msg) { return hmac(EVP_sha1(), 20, key, msg); }

std::string SEHMAC_SM3(const std::string &key, const std::string &msg) {
  const EVP_MD *md = crypto::sm3();
  return md ? hmac(md, 32, key, msg) : std::string();
}

// The digests are fetched once: an implicit fetch on every call costs
// more than hashing a short text.
int SEDigestInto(const unsigned char *data, size_t len, int digest, unsigned char *out) {
  static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD *const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const EVP_MD *md;
  if (digest == BDIGEST_MD5)
    md = md5;
  else if (digest == BDIGEST_SHA1)
    md = sha1;
  else if (digest == BDIGEST_SM3)
    md = crypto::sm3();
  else
    throw BException("Digest Algorithm undefined");
  static const unsigned char none = 0;
  unsigned int n = 0;
  if (!md || !EVP_Digest(len ? data : &none, len, out, &n, md, nullptr)) throw BException("err md");
  return static_cast<int>(n);
}

std::string SEDigest(const unsigned char *data, size_t len, int digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  const int n = SEDigestInto(data, len, digest, out);
  return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
}

std::string SEDigest(const std::string &data, int digest) { return SEDigest(bytesOf(data), data.size(), digest); }

std::string GENKEY(const std::string &seed, const std::string &s1, const std::string &s2) {
  Secret secret = Secret::zeros(s1.size() + s2.size());
  if (!s1.empty()) std::memcpy(secret.data(), s1.data(), s1.size());
  if (!s2.empty()) std::memcpy(secret.data() + s1.size(), s2.data(), s2.size());
  const size_t total = secret.size();
  const size_t half = (total + 1) / 2;
  unsigned char out[kPrfOut] = {0};
  pHashXor(EVP_md5(), secret.data(), half, seed, out);
  pHashXor(EVP_sha1(), secret.data() + total / 2, half, seed, out);
  std::string result(reinterpret_cast<char *>(out), kPrfOut);
  OPENSSL_cleanse(out, sizeof out);
  return result;
}

// ---- key generation ------------------------------------------------------------

int SERSAGenerateKey(BKey &pub, BKey &priv, int bits) {
  // Beyond 8192 bits the keys no longer fit the key objects; fail at once
  // rather than after a long generation.
  if (bits < 512 || bits > 8192) throw BException("rsa key generate err");
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
      EVP_PKEY_generate(ctx.get(), &raw) <= 0 || !raw)
    throw BException("rsa key generate err");
  PKey pkey(raw);
  Secret buf = Secret::zeros(BKEY_MAX_DER);
  auto encode = [&](bool isPrivate) {
    int n = isPrivate ? i2d_PrivateKey(pkey.get(), nullptr) : i2d_PublicKey(pkey.get(), nullptr);
    if (n <= 0 || n > BKEY_MAX_DER) throw BException("rsa key generate err");
    unsigned char *p = buf.data();
    n = isPrivate ? i2d_PrivateKey(pkey.get(), &p) : i2d_PublicKey(pkey.get(), &p);
    if (n <= 0 || n > BKEY_MAX_DER) throw BException("rsa key generate err");
    return n;
  };
  int n = encode(false);
  pub = BKey(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, std::string(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(n)));
  n = encode(true);
  const Secret der(buf.data(), static_cast<size_t>(n));
  priv = BKey(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, der.str());
  return 0;
}

int SESM2GenerateKey(BKey &pub, BKey &priv) {
  PKey pkey(crypto::sm2Generate());
  if (!pkey) throw BException("sm2 key generate err");
  const std::string point = crypto::sm2Point(pkey.get());
  const Secret der(crypto::sm2PrivateDer(pkey.get()));
  if (point.empty() || der.empty()) throw BException("sm2 key generate err");
  pub = BKey(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, point);
  priv = BKey(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, der.str());
  return 0;
}

// ---- SM2 with a user identity -------------------------------------------------

std::string SESM2Sign(BKey *key, const std::string &data, const std::string &userId) {
  if (!sm2Ready(key, BKEY_TYPE_PRIVATE)) return std::string();
  return crypto::sm2Sign(key, bytesOf(data), data.size(), userId);
}

bool SESM2Verify(BKey *key, const std::string &data, const std::string &sig, const std::string &userId) {
  if (!sm2Ready(key, BKEY_TYPE_PUBLIC)) return false;
  return crypto::sm2Verify(key, bytesOf(data), data.size(), bytesOf(sig), sig.size(), userId);
}

// ---- random block, byte order --------------------------------------------------

void CreateComRandom(unsigned char *buf, int len) {
  if (!buf || len < 4) return;
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  buf[0] = static_cast<unsigned char>(now);
  buf[1] = static_cast<unsigned char>(now >> 8);
  buf[2] = static_cast<unsigned char>(now >> 16);
  buf[3] = static_cast<unsigned char>(now >> 24);
  if (len > 4 && RAND_bytes(buf + 4, len - 4) != 1) OPENSSL_cleanse(buf + 4, static_cast<size_t>(len - 4));
}

uint32_t SEhtonl(const uint32_t &v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  uint32_t r;
  std::memcpy(&r, b, 4);
  return r;
}

uint32_t SEntohl(const uint32_t &v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         static_cast<uint32_t>(b[3]);
}
