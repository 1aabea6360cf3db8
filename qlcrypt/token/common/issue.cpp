#include "qlcrypt/token/common/internal/issue.h"

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <utility>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/platform/settings.h"

namespace token::common {
namespace {

// An empty value counts as success, which is how absent attributes drop out of the name. Location
// -1 with set 0 appends the entry as an RDN of its own, so the order of the calls is the order in
// the name.
bool addNameEntry(X509_NAME *name, int nid, const std::string &bytes) {
  if (bytes.empty()) return true;
  return X509_NAME_add_entry_by_NID(name, nid, V_ASN1_APP_CHOOSE,
                                    reinterpret_cast<const unsigned char *>(bytes.data()),
                                    static_cast<int>(bytes.size()), -1, 0) == 1;
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lends the certificate's own key to values such as "hash", so the public key must
  // be set on cert before that extension is added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so ext is freed here whether or not it was added.
  X509_EXTENSION_free(ext);
  return ok;
}

// Signs with the CA key: SHA-256 for RSA, SM3 with the identity for SM2.
template <typename T>
bool signWith(T *item, EVP_PKEY *key, int (*plain)(T *, EVP_PKEY *, const EVP_MD *),
              int (*withContext)(T *, EVP_MD_CTX *)) {
  if (!crypto::isSm2(key)) return plain(item, key, EVP_sha256()) > 0;
  crypto::Sm2DigestContext md(key, BSM2_DEFAULT_ID, true);
  return md.get() && withContext(item, md.get()) > 0;
}

}  // namespace

// The comparison is exact: "RSA" in capitals gives nullopt.
std::optional<KeyAlg> keyAlgSetting() {
  const std::string alg = platform::setting("TOKEN_KEY_ALG");
  if (alg == "rsa") return KeyAlg::Rsa;
  if (alg == "sm2") return KeyAlg::Sm2;
  return std::nullopt;
}

bool signRequest(X509_REQ *req, EVP_PKEY *key) { return signWith(req, key, X509_REQ_sign, X509_REQ_sign_ctx); }

bool requestSignatureValid(X509_REQ *req) {
  EVP_PKEY *key = X509_REQ_get0_pubkey(req);
  if (!key) return false;
  if (X509_REQ_get_signature_nid(req) == NID_SM2_with_SM3) {
    // OpenSSL verifies an SM2 signature only with the signer's identity on the request.
    ASN1_OCTET_STRING *id = crypto::sm2IdentityOctets(BSM2_DEFAULT_ID);
    if (!id) return false;
    X509_REQ_set0_distinguishing_id(req, id);
  }
  return X509_REQ_verify(req, key) == 1;
}

std::optional<int> keyBits() {
  std::optional<long> bits = platform::settingInt("TOKEN_KEY_BITS");
  // Both ends are allowed: 1024 passes, 1023 does not. The check also makes the narrowing to int
  // below lossless.
  if (!bits || *bits < 1024 || *bits > 16384) return std::nullopt;
  return static_cast<int>(*bits);
}

Name subjectName(const Subject &s) {
  Name name(X509_NAME_new());
  if (!name) return nullptr;
  const std::pair<int, const std::string *> parts[] = {
      {NID_countryName, &s.C},          {NID_stateOrProvinceName, &s.ST}, {NID_localityName, &s.L},
      {NID_organizationName, &s.O},     {NID_organizationalUnitName, &s.OU}, {NID_commonName, &s.CN},
      {NID_pkcs9_emailAddress, &s.EMail}};
  for (const auto &p : parts)
    if (!addNameEntry(name.get(), p.first, *p.second)) return nullptr;
  return name;
}

Cert issueCertificate(EVP_PKEY *caKey, X509 *caCert, EVP_PKEY *subjectKey, X509_NAME *subject,
                      long days, bool forEncryption) {
  if (!caKey || !caCert || !subjectKey || !subject || days < 1) return nullptr;
  Cert cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Clearing the top bit keeps the serial positive, and setting the low bit keeps its first byte
  // from being zero, so it is nonzero and a full 8 bytes long: a first byte of 0x80 becomes 0x00,
  // then 0x01.
  serial[0] &= 0x7F;
  serial[0] |= 0x01;
  BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // The chain stops at the first failure, and its order matters: the public key precedes the key
  // identifier hashed from it, and signing comes last because the signature covers all the fields
  // before it. Version 2 is the encoding of X.509 v3.
  ok = ok && X509_set_version(cert.get(), 2) == 1 &&
       X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert)) == 1 &&
       X509_set_subject_name(cert.get(), subject) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24L * 3600L) != nullptr &&
       X509_set_pubkey(cert.get(), subjectKey) == 1 &&
       addExtension(cert.get(), caCert, NID_basic_constraints, "CA:FALSE") &&
       addExtension(cert.get(), caCert, NID_key_usage,
                    forEncryption ? "critical,keyEncipherment,dataEncipherment"
                                  : "critical,digitalSignature,nonRepudiation") &&
       addExtension(cert.get(), caCert, NID_subject_key_identifier, "hash") &&
       signWith(cert.get(), caKey, X509_sign, X509_sign_ctx);
  return ok ? std::move(cert) : nullptr;
}

}  // namespace token::common
