#include "qlcrypt/token/common/internal/envelope.h"

#include "qlcrypt/token/common/internal/ossl.h"

namespace token::common {

std::optional<Msg> makeEnvelope(const std::string &data, const std::string &recipientDer, std::string &envelope) {
  Cert cert = certFromDer(recipientDer);
  if (!cert) return Msg::BadCert;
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

}  // namespace token::common
