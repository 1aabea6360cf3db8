// Enrolment of tokens over PKCS#11, as the bank's issuing system does it: a
// signing and an encryption key pair generated on the token, certificates
// issued for them by a CA and written next to the keys. The token itself is
// initialised with the module's own tools (a user PIN set, FACTORY_PIN for
// new tokens). Texts are byte strings in the ANSI code page.
#pragma once

#include <cstddef>
#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/token/common/subject.h"

#if defined(P11TOKEN_BUILD)
#define P11TOKEN_API QLCRYPT_DLL_EXPORT
#else
#define P11TOKEN_API QLCRYPT_DLL_IMPORT
#endif

namespace token::pkcs11 {

// Enrols the token with that serial number of the TOKEN_MODULE module: any
// keys and certificates of this library on it are replaced. pin is the user
// PIN (a wrong one counts as the token counts it); CA key and certificate DER.
P11TOKEN_API bool provisionEnrol(const std::string &serial, const std::string &pin, const std::string &caKeyDer,
                               const std::string &caCertDer, const common::Subject &subject, long days,
                               std::string *error);

}  // namespace token::pkcs11
