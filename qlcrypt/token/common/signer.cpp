/*
 * Signs data with an OpenSSL key, and prepares the digests that signatures are made over.
 * KeySigner passes its key to signWithKey, which splits into an SM2 and an RSA path, and turns a
 * false result into a Failure. digestInfo and sm2MessageDigest make no signature: they stop at the
 * encoded or plain digest.
 */
#include "qlcrypt/token/common/internal/signer.h"

#include <openssl/objects.h>
#include <openssl/rsa.h>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"

namespace token::common {

KeyAlg KeySigner::alg() const { return keyAlgOf(key_.get()).value_or(KeyAlg::Rsa); }

Outcome KeySigner::sign(const EVP_MD *md, const std::string &data, std::string &sig) {
  if (!signWithKey(key_.get(), md, data, sig)) return Failure{Msg::CryptoFailed};
  return std::nullopt;
}

bool signWithKey(EVP_PKEY *key, const EVP_MD *md, const std::string &data, std::string &sig) {
  const auto *in = reinterpret_cast<const unsigned char *>(data.data());
  // md plays no part for SM2; the default signer identifier goes in instead.
  if (crypto::isSm2(key)) return crypto::sm2Sign(key, BSM2_DEFAULT_ID, in, data.size(), sig);
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX *pctx = nullptr;
  size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) != 1)
    return false;
  std::string out(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&out[0]), &len, in, data.size()) != 1) return false;
  // The second call set len to the length really written. sig changes only after this, so a failed
  // RSA signing leaves it as it was.
  out.resize(len);
  sig.swap(out);
  return true;
}

bool digestInfo(const EVP_MD *md, const std::string &data, std::string &out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!md || EVP_Digest(data.data(), data.size(), digest, &n, md, nullptr) != 1) return false;
  X509_SIG *sig = X509_SIG_new();
  if (!sig) return false;
  X509_ALGOR *alg = nullptr;
  ASN1_OCTET_STRING *value = nullptr;
  // alg and value point into sig, which still owns them.
  X509_SIG_getm(sig, &alg, &value);
  bool ok = X509_ALGOR_set0(alg, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) == 1 &&
            ASN1_OCTET_STRING_set(value, digest, static_cast<int>(n)) == 1;
  unsigned char *der = nullptr;
  // With SHA-256 the 32-byte digest becomes 51 bytes, 19 of them structure and algorithm
  // identifier.
  int len = ok ? i2d_X509_SIG(sig, &der) : -1;
  X509_SIG_free(sig);
  if (len <= 0) return false;
  out.assign(reinterpret_cast<char *>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return true;
}

// The identifier must be the one signWithKey uses, since SM2 hashes it in with the public key and
// the data.
bool sm2MessageDigest(EVP_PKEY *pub, const std::string &data, std::string &digest) {
  return crypto::sm2MessageDigest(pub, BSM2_DEFAULT_ID, reinterpret_cast<const unsigned char *>(data.data()),
                                  data.size(), digest);
}

}  // namespace token::common
