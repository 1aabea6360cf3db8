// PKCS#7 envelopes made for a recipient certificate and opened with a
// decrypter of the content key; the opening of either form for the key that
// an envelope names.
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "qlcrypt/token/common/internal/envelope.h"

namespace token::common {

std::optional<Msg> makeEnvelope(const std::string &data, const std::string &recipientDer, std::string &envelope,
                                bool sm2) {
  Cert cert = certFromDer(recipientDer);
  if (!cert) return Msg::BadCert;
  if (certIsSm2(cert.get())) {
    if (!sm2) return Msg::Sm2Unsupported;
    return makeGmEnvelope(data, cert.get(), envelope);
  }
  STACK_OF(X509) *recipients = sk_X509_new_null();
  if (!recipients || !sk_X509_push(recipients, cert.get())) {
    sk_X509_free(recipients);
    return Msg::CryptoFailed;
  }
  Bio in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  P7 p7(in ? PKCS7_encrypt(recipients, in.get(), EVP_aes_256_cbc(), PKCS7_BINARY) : nullptr);
  sk_X509_free(recipients);  // the certificate itself stays owned by cert
  if (!p7) return Msg::BadCert;
  envelope = crypto::derOf(p7.get(), i2d_PKCS7);
  if (envelope.empty()) return Msg::CryptoFailed;
  return std::nullopt;
}


Outcome openPkcs7Envelope(const std::string &der, X509 *recipient, const EnvelopeKey &recipientKey, Secret &plain) {
  ERR_clear_error();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  P7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7) return Failure{opensslOutOfMemory() ? Msg::OutOfMemory : Msg::BadInput};
  if (!PKCS7_type_is_enveloped(p7.get()) || !p7->d.enveloped || !p7->d.enveloped->enc_data)
    return Failure{Msg::BadInput};
  PKCS7_ENC_CONTENT *content = p7->d.enveloped->enc_data;
  if (!content->algorithm || !content->enc_data) return Failure{Msg::DecryptFailed};

  ASN1_OCTET_STRING *encryptedKey = nullptr;
  STACK_OF(PKCS7_RECIP_INFO) *infos = p7->d.enveloped->recipientinfo;
  for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(infos); ++i) {
    PKCS7_RECIP_INFO *ri = sk_PKCS7_RECIP_INFO_value(infos, i);
    if (ri && ri->issuer_and_serial &&
        X509_NAME_cmp(ri->issuer_and_serial->issuer, X509_get_issuer_name(recipient)) == 0 &&
        ASN1_INTEGER_cmp(ri->issuer_and_serial->serial, X509_get0_serialNumber(recipient)) == 0) {
      encryptedKey = ri->enc_key;
      break;
    }
  }
  if (!encryptedKey) return Failure{Msg::DecryptFailed};

  std::string wrapped(reinterpret_cast<const char *>(ASN1_STRING_get0_data(encryptedKey)),
                      static_cast<size_t>(ASN1_STRING_length(encryptedKey)));
  if (recipientKey.openContent) {
    // The IV of the block ciphers' parameters (an OCTET STRING).
    const ASN1_TYPE *param = content->algorithm->parameter;
    std::string iv = param && param->type == V_ASN1_OCTET_STRING ? octets(param->value.octet_string) : std::string();
    if (std::optional<Msg> m = recipientKey.openContent(wrapped, OBJ_obj2nid(content->algorithm->algorithm), iv,
                                                        octets(content->enc_data), plain))
      return Failure{*m};
    return std::nullopt;
  }
  const EVP_CIPHER *cipher = EVP_get_cipherbyobj(content->algorithm->algorithm);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_asn1_to_param(ctx.get(), content->algorithm->parameter) <= 0)
    return Failure{Msg::DecryptFailed};
  Secret key;
  if (!recipientKey.decrypt) return Failure{Msg::DecryptFailed};
  if (Outcome f = recipientKey.decrypt(wrapped, key)) return f;
  if (key.size() != static_cast<size_t>(EVP_CIPHER_CTX_get_key_length(ctx.get())) &&
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1)
    return Failure{Msg::DecryptFailed};
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes(), nullptr) != 1) return Failure{Msg::DecryptFailed};

  const unsigned char *in = ASN1_STRING_get0_data(content->enc_data);
  int inLen = ASN1_STRING_length(content->enc_data);
  Secret out;
  out.str().resize(static_cast<size_t>(inLen) + static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(ctx.get())));
  auto *o = reinterpret_cast<unsigned char *>(&out.str()[0]);
  int n = 0, tail = 0;
  if (EVP_DecryptUpdate(ctx.get(), o, &n, in, inLen) != 1 || EVP_DecryptFinal_ex(ctx.get(), o + n, &tail) != 1)
    return Failure{Msg::DecryptFailed};
  out.str().resize(static_cast<size_t>(n + tail));
  plain = out;
  return std::nullopt;
}

Outcome openEnvelope(const std::string &envelope, const std::vector<EnvelopeKey> &keys, bool sm2, Secret &plain) {
  std::vector<Cert> certs;
  std::vector<X509 *> candidates;
  for (const EnvelopeKey &key : keys) {
    certs.push_back(certFromDer(key.certDer));
    candidates.push_back(certs.back().get());
  }
  EnvelopeForm form;
  size_t chosen = 0;
  if (std::optional<Msg> m = findRecipient(envelope, candidates, form, chosen)) return Failure{*m};
  if (form == EnvelopeForm::Gm && !sm2) return Failure{Msg::BadInput};
  return form == EnvelopeForm::Gm ? openGmEnvelope(envelope, candidates[chosen], keys[chosen], plain)
                                  : openPkcs7Envelope(envelope, candidates[chosen], keys[chosen], plain);
}

}  // namespace token::common
