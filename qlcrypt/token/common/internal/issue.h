// Names, key sizes and certificates as the bank's issuing system makes them
// for a token; shared by both token libraries.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/subject.h"

namespace token::common {

// Key size for new token keys (TOKEN_KEY_BITS), nullopt when unusable.
std::optional<int> keyBits();

// The subject name of a request or certificate: the non-empty attributes of
// subject in the order C, ST, L, O, OU, CN, emailAddress, each with the string
// type chosen from its bytes as for names built by the library
// (PrintableString, IA5String or T61String). Null when one cannot be encoded.
Name subjectName(const Subject &subject);

// A version-3 certificate for subjectKey, issued and signed (SHA-256) by the CA.
Cert issueCertificate(EVP_PKEY *caKey, X509 *caCert, EVP_PKEY *subjectKey, X509_NAME *subject,
                      long days, bool forEncryption);

}  // namespace token::common
