/*
 * Builds a PKCS#10 request for a subject name and returns it as DER. The body is encoded first,
 * the key signs exactly those bytes, and the signature then goes into the same request object
 * before the whole is encoded. der is assigned only after signing has succeeded.
 */
#include "qlcrypt/token/common/internal/request.h"

#include <openssl/objects.h>

namespace token::common {

Outcome makeRequest(X509_NAME *name, RequestKey &key, std::string &der) {
  const bool sm2 = key.alg() == KeyAlg::Sm2;
  Req req(X509_REQ_new());
  X509_ALGOR *alg = X509_ALGOR_new();
  unsigned char *tbs = nullptr;
  int tbsLen = -1;
  // The signature algorithm is part of what is signed: set first.
  if (req && alg && X509_REQ_set_version(req.get(), 0) == 1 && X509_REQ_set_subject_name(req.get(), name) == 1 &&
      X509_REQ_set_pubkey(req.get(), key.publicKey()) == 1 &&
      X509_ALGOR_set0(alg, OBJ_nid2obj(sm2 ? NID_SM2_with_SM3 : NID_sha256WithRSAEncryption),
                      sm2 ? V_ASN1_UNDEF : V_ASN1_NULL, nullptr) == 1 &&
      X509_REQ_set1_signature_algo(req.get(), alg) == 1)
    tbsLen = i2d_re_X509_REQ_tbs(req.get(), &tbs);
  X509_ALGOR_free(alg);
  if (tbsLen <= 0) return Failure{Msg::CryptoFailed};
  std::string sig;
  Outcome signedTbs = key.sign(EVP_sha256(), std::string(reinterpret_cast<char *>(tbs), static_cast<size_t>(tbsLen)), sig);
  OPENSSL_free(tbs);
  if (signedTbs) return signedTbs;
  ASN1_BIT_STRING *bits = ASN1_BIT_STRING_new();
  if (!bits || ASN1_BIT_STRING_set(bits, reinterpret_cast<unsigned char *>(&sig[0]), static_cast<int>(sig.size())) != 1) {
    ASN1_BIT_STRING_free(bits);
    return Failure{Msg::CryptoFailed};
  }
  // No unused bits.
  bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
  // Makes the encoder take the unused-bit count from the low bits just cleared. Without the flag
  // it works the count out from trailing zeros, so a signature ending in 0x40 would be written
  // with 6 unused bits.
  bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  // The request owns bits from here on.
  X509_REQ_set0_signature(req.get(), bits);
  der = crypto::derOf(req.get(), i2d_X509_REQ);
  if (der.empty()) return Failure{Msg::CryptoFailed};
  return std::nullopt;
}

}  // namespace token::common
