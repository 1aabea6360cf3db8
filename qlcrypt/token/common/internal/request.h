// Certificate requests signed by a key wherever it is held.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "qlcrypt/token/common/internal/backend.h"

namespace token::common {

// A PKCS#10 request (DER, version 1) for name and the public key of key,
// signed by key: SHA-256 with RSA for an RSA key, SM2-with-SM3 (default user
// identity) for an SM2 key. The signer's failure, or Msg::CryptoFailed.
Outcome makeRequest(X509_NAME *name, RequestKey &key, std::string &der);

}  // namespace token::common
