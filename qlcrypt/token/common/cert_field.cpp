/*
 * Builds a certificate object from the DER bytes on each call and returns its GetField result.
 */
#include "qlcrypt/token/common/internal/cert_field.h"

#include "qlcrypt/crypto/certificate.h"

namespace token::common {

std::string certificateField(const std::string &der, const std::string &field, const std::string &subField) {
  BCertificate cert(der);
  return cert.GetField(field, subField);
}

}  // namespace token::common
