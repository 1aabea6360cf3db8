#include "qlcrypt/token/pkcs11/internal/p11_objects.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "qlcrypt/token/common/internal/signer.h"

namespace token::pkcs11 {

const char kSignLabel[] = "qlcrypt signing";
const char kEncLabel[] = "qlcrypt encryption";
const char kPendingSignLabel[] = "qlcrypt signing request";
const char kPendingEncLabel[] = "qlcrypt encryption pending";

namespace {

CK_BBOOL kTrue = CK_TRUE;
CK_BBOOL kFalse = CK_FALSE;

CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const void *p, size_t n) {
  return CK_ATTRIBUTE{type, const_cast<void *>(p), static_cast<CK_ULONG>(n)};
}
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const std::string &s) { return attr(type, s.data(), s.size()); }
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const char *text) { return attr(type, text, std::strlen(text)); }
CK_ATTRIBUTE flag(CK_ATTRIBUTE_TYPE type, bool on) { return attr(type, on ? &kTrue : &kFalse, sizeof(CK_BBOOL)); }

std::string randomId() {
  unsigned char id[20];
  if (RAND_bytes(id, sizeof id) != 1) return std::string();
  return std::string(reinterpret_cast<char *>(id), sizeof id);
}

using crypto::Bn;

Secret bnBytes(const BIGNUM *b) {
  Secret out;
  if (!b) return out;
  out.str().resize(static_cast<size_t>(BN_num_bytes(b)));
  BN_bn2bin(b, reinterpret_cast<unsigned char *>(&out.str()[0]));
  return out;
}

Bn rsaParam(EVP_PKEY *key, const char *name) {
  BIGNUM *b = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &b) != 1) return nullptr;
  return Bn(b);
}

CK_MECHANISM_TYPE combinedMechanism(const EVP_MD *md) {
  switch (EVP_MD_get_type(md)) {
    case NID_md5: return CKM_MD5_RSA_PKCS;
    case NID_sha1: return CKM_SHA1_RSA_PKCS;
    case NID_sha256: return CKM_SHA256_RSA_PKCS;
    default: return CKM_RSA_PKCS;
  }
}

}  // namespace

std::vector<CK_OBJECT_HANDLE> Objects::search(CK_ATTRIBUTE *t, CK_ULONG n) const {
  std::vector<CK_OBJECT_HANDLE> out;
  if (f_->C_FindObjectsInit(s_, t, n) != CKR_OK) return out;
  CK_OBJECT_HANDLE batch[16];
  CK_ULONG got = 0;
  while (f_->C_FindObjects(s_, batch, 16, &got) == CKR_OK && got > 0) out.insert(out.end(), batch, batch + got);
  f_->C_FindObjectsFinal(s_);
  return out;
}

std::vector<CK_OBJECT_HANDLE> Objects::find(CK_OBJECT_CLASS cls, const char *label) const {
  CK_ATTRIBUTE t[] = {attr(CKA_CLASS, &cls, sizeof cls), attr(CKA_LABEL, label ? label : "")};
  return search(t, label ? 2 : 1);
}

std::vector<CK_OBJECT_HANDLE> Objects::findById(CK_OBJECT_CLASS cls, const std::string &id) const {
  CK_ATTRIBUTE t[] = {attr(CKA_CLASS, &cls, sizeof cls), attr(CKA_ID, id)};
  return search(t, 2);
}

bool Objects::attribute(CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type, std::string &out) const {
  CK_ATTRIBUTE a = attr(type, nullptr, 0);
  if (f_->C_GetAttributeValue(s_, obj, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return false;
  out.assign(a.ulValueLen, '\0');
  a.pValue = out.empty() ? nullptr : &out[0];
  if (!out.empty() && f_->C_GetAttributeValue(s_, obj, &a, 1) != CKR_OK) return false;
  out.resize(a.ulValueLen);
  return true;
}

CK_RV Objects::sign(CK_OBJECT_HANDLE key, const EVP_MD *md, const std::string &data, std::string &sig) const {
  CK_MECHANISM mech{combinedMechanism(md), nullptr, 0};
  std::string input = data;
  CK_RV rv = mech.mechanism == CKM_RSA_PKCS ? CKR_MECHANISM_INVALID : f_->C_SignInit(s_, &mech, key);
  if (rv == CKR_MECHANISM_INVALID) {
    mech.mechanism = CKM_RSA_PKCS;
    if (!digestInfo(md, data, input)) return CKR_FUNCTION_FAILED;
    rv = f_->C_SignInit(s_, &mech, key);
  }
  if (rv != CKR_OK) return rv;
  auto *in = reinterpret_cast<CK_BYTE *>(const_cast<char *>(input.data()));
  CK_ULONG len = 0;
  rv = f_->C_Sign(s_, in, input.size(), nullptr, &len);
  if (rv != CKR_OK) return rv;
  std::string out(len, '\0');
  rv = f_->C_Sign(s_, in, input.size(), reinterpret_cast<CK_BYTE *>(&out[0]), &len);
  if (rv != CKR_OK) return rv;
  out.resize(len);
  sig.swap(out);
  return CKR_OK;
}

CK_RV Objects::decrypt(CK_OBJECT_HANDLE key, const std::string &data, Secret &plain) const {
  CK_MECHANISM mech{CKM_RSA_PKCS, nullptr, 0};
  CK_RV rv = f_->C_DecryptInit(s_, &mech, key);
  if (rv != CKR_OK) return rv;
  auto *in = reinterpret_cast<CK_BYTE *>(const_cast<char *>(data.data()));
  CK_ULONG len = 0;
  rv = f_->C_Decrypt(s_, in, data.size(), nullptr, &len);
  if (rv != CKR_OK) return rv;
  plain.str().assign(len, '\0');
  rv = f_->C_Decrypt(s_, in, data.size(), reinterpret_cast<CK_BYTE *>(&plain.str()[0]), &len);
  if (rv != CKR_OK) {
    plain.wipe();
    return rv;
  }
  plain.str().resize(len);
  return CKR_OK;
}

CK_RV Objects::generateKeyPair(int bits, bool forEncryption, const char *label, CK_OBJECT_HANDLE &priv,
                               CK_OBJECT_HANDLE &pub) const {
  std::string id = randomId();
  if (id.empty()) return CKR_FUNCTION_FAILED;
  CK_ULONG modulusBits = static_cast<CK_ULONG>(bits);
  static const CK_BYTE exponent[] = {1, 0, 1};
  CK_ATTRIBUTE pubT[] = {flag(CKA_TOKEN, false), attr(CKA_MODULUS_BITS, &modulusBits, sizeof modulusBits),
                         attr(CKA_PUBLIC_EXPONENT, exponent, sizeof exponent), flag(CKA_VERIFY, !forEncryption),
                         flag(CKA_ENCRYPT, forEncryption), attr(CKA_ID, id)};
  CK_ATTRIBUTE privT[] = {flag(CKA_TOKEN, true),        flag(CKA_PRIVATE, true),
                          flag(CKA_SENSITIVE, true),    flag(CKA_EXTRACTABLE, false),
                          flag(CKA_SIGN, !forEncryption), flag(CKA_DECRYPT, forEncryption),
                          attr(CKA_LABEL, label),       attr(CKA_ID, id)};
  CK_MECHANISM mech{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  return f_->C_GenerateKeyPair(s_, &mech, pubT, sizeof pubT / sizeof pubT[0], privT, sizeof privT / sizeof privT[0],
                               &pub, &priv);
}

CK_RV Objects::createPrivateKey(EVP_PKEY *key, bool forEncryption, const char *label, CK_OBJECT_HANDLE &obj) const {
  std::string id = randomId();
  if (id.empty()) return CKR_FUNCTION_FAILED;
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_KEY_TYPE type = CKK_RSA;
  std::vector<CK_ATTRIBUTE> t = {attr(CKA_CLASS, &cls, sizeof cls),   attr(CKA_KEY_TYPE, &type, sizeof type),
                                 flag(CKA_TOKEN, true),               flag(CKA_PRIVATE, true),
                                 flag(CKA_SENSITIVE, true),           flag(CKA_EXTRACTABLE, false),
                                 flag(CKA_SIGN, !forEncryption),      flag(CKA_DECRYPT, forEncryption),
                                 attr(CKA_LABEL, label),              attr(CKA_ID, id)};
  const std::pair<CK_ATTRIBUTE_TYPE, const char *> parts[] = {
      {CKA_MODULUS, OSSL_PKEY_PARAM_RSA_N},          {CKA_PUBLIC_EXPONENT, OSSL_PKEY_PARAM_RSA_E},
      {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D}, {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
      {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},    {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
      {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2}, {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
  Secret values[8];
  for (size_t i = 0; i < 8; ++i) {
    Bn b = rsaParam(key, parts[i].second);
    if (!b) {
      if (i < 3) return CKR_TEMPLATE_INCOMPLETE;  // modulus and exponents are required
      continue;
    }
    values[i] = bnBytes(b.get());
    t.push_back(attr(parts[i].first, values[i].str()));
  }
  return f_->C_CreateObject(s_, t.data(), static_cast<CK_ULONG>(t.size()), &obj);
}

CK_RV Objects::createCertificate(X509 *cert, const std::string &id, const char *label, CK_OBJECT_HANDLE &obj) const {
  std::string value = certToDer(cert);
  std::string subject = crypto::derOf(X509_get_subject_name(cert), i2d_X509_NAME);
  std::string issuer = crypto::derOf(X509_get_issuer_name(cert), i2d_X509_NAME);
  std::string serial = crypto::derOf(X509_get_serialNumber(cert), i2d_ASN1_INTEGER);
  if (value.empty() || subject.empty() || issuer.empty() || serial.empty()) return CKR_FUNCTION_FAILED;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_ATTRIBUTE t[] = {attr(CKA_CLASS, &cls, sizeof cls),
                      attr(CKA_CERTIFICATE_TYPE, &type, sizeof type),
                      flag(CKA_TOKEN, true),
                      flag(CKA_PRIVATE, false),
                      attr(CKA_LABEL, label),
                      attr(CKA_ID, id),
                      attr(CKA_SUBJECT, subject),
                      attr(CKA_ISSUER, issuer),
                      attr(CKA_SERIAL_NUMBER, serial),
                      attr(CKA_VALUE, value)};
  return f_->C_CreateObject(s_, t, sizeof t / sizeof t[0], &obj);
}

CK_RV Objects::setLabel(CK_OBJECT_HANDLE obj, const char *label) const {
  CK_ATTRIBUTE a = attr(CKA_LABEL, label);
  return f_->C_SetAttributeValue(s_, obj, &a, 1);
}

CK_RV Objects::destroy(CK_OBJECT_HANDLE obj) const { return f_->C_DestroyObject(s_, obj); }

PKey Objects::publicKey(CK_OBJECT_HANDLE key) const {
  std::string n, e;
  if (!attribute(key, CKA_MODULUS, n) || !attribute(key, CKA_PUBLIC_EXPONENT, e) || n.empty() || e.empty())
    return nullptr;
  Bn bn(BN_bin2bn(reinterpret_cast<const unsigned char *>(n.data()), static_cast<int>(n.size()), nullptr));
  Bn be(BN_bin2bn(reinterpret_cast<const unsigned char *>(e.data()), static_cast<int>(e.size()), nullptr));
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn.get()) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be.get()) == 1)
    params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  EVP_PKEY *out = nullptr;
  PKeyCtx ctx(params ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr);
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &out, EVP_PKEY_PUBLIC_KEY, params) != 1)
    out = nullptr;
  OSSL_PARAM_free(params);
  return PKey(out);
}

bool Objects::matches(CK_OBJECT_HANDLE key, X509 *cert) const {
  std::string n;
  EVP_PKEY *pub = X509_get0_pubkey(cert);
  if (!pub || EVP_PKEY_get_base_id(pub) != EVP_PKEY_RSA || !attribute(key, CKA_MODULUS, n)) return false;
  Bn certN = rsaParam(pub, OSSL_PKEY_PARAM_RSA_N);
  Bn keyN(BN_bin2bn(reinterpret_cast<const unsigned char *>(n.data()), static_cast<int>(n.size()), nullptr));
  return certN && keyN && BN_cmp(certN.get(), keyN.get()) == 0;
}

}  // namespace token::pkcs11
