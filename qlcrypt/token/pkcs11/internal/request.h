// Certificate requests whose key pair the token generates.
#pragma once

#include <p11-kit/pkcs11.h>
#include <openssl/x509.h>

#include <string>

#include "qlcrypt/token/pkcs11/internal/p11_objects.h"

namespace token::pkcs11 {

// A PKCS#10 request (DER) for name whose key pair is generated on the token
// (labelled as a request's key) and which the token signs (SHA-256).
CK_RV makeRequest(const Objects &o, int bits, X509_NAME *name, std::string &der, CK_OBJECT_HANDLE &key);

}  // namespace token::pkcs11
