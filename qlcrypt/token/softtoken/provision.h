// Provisioning of software tokens, as the bank's issuing system does it:
// create a token in factory state, enrol it with a CA, remove it. Used by
// the tests and the command-line tool. Tokens live under TOKEN_DIR; texts are
// byte strings in the ANSI code page; keys and certificates are DER.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qlcrypt/platform/compiler.h"

#if defined(TESSEL_BUILD)
#define TESSEL_API QLCRYPT_DLL_EXPORT
#else
#define TESSEL_API QLCRYPT_DLL_IMPORT
#endif

#include "qlcrypt/token/common/subject.h"

namespace tessel {

// Creates a token in factory state: PIN from the FACTORY_PIN setting, no keys,
// no certificates, no failed PINs. An empty number is replaced by 16 random
// digits; the number used goes to *createdNumber. Fails when it exists.
TESSEL_API bool provisionCreate(const std::string &number, const std::string &type, std::string *createdNumber,
                                std::string *error);

// Enrols the token: a signing key is generated on the token and a signing
// certificate for subject is issued with the CA key and certificate
// (PKCS#1 or PKCS#8 DER of an RSA key, SEC1 or PKCS#8 DER of an SM2 key); an
// encryption key pair and certificate are made and installed as well. Both
// key pairs are of TOKEN_KEY_ALG (RSA of TOKEN_KEY_BITS, or SM2). An RSA CA
// signs with SHA-256, an SM2 CA with SM2-with-SM3 (default user identity).
// pin is the token's current PIN (a wrong one counts).
TESSEL_API bool provisionEnrol(const std::string &number, const std::string &pin, const std::string &caKeyDer,
                               const std::string &caCertDer, const Subject &subject, long days,
                               std::string *error);

// Issues a certificate for a PKCS#10 request (DER) whose signature is valid
// (an SM2-with-SM3 signature with the default user identity for an SM2 key).
TESSEL_API bool provisionIssue(const std::string &caKeyDer, const std::string &caCertDer,
                               const std::string &requestDer, long days, bool forEncryption,
                               std::string *certDer, std::string *error);

// Makes a new key pair of the request key's algorithm (RSA of TOKEN_KEY_BITS,
// or SM2) and issues an encryption certificate for it to the subject of a
// PKCS#10 request (DER) whose signature is valid, as the bank does when a
// certificate is renewed. The private key goes to *keyDer as DER (PKCS#1 for
// RSA, SEC1 ECPrivateKey for SM2).
TESSEL_API bool provisionIssueKeyPair(const std::string &caKeyDer, const std::string &caCertDer,
                                      const std::string &requestDer, long days, std::string *keyDer,
                                      std::string *certDer, std::string *error);

// Numbers of the tokens present under TOKEN_DIR, in the order in which the
// first one is the token that a selection picks.
TESSEL_API std::vector<std::string> provisionList();

// True when the token with that number holds a signing certificate (it was
// enrolled); false when it holds none or is not there.
TESSEL_API bool provisionEnrolled(const std::string &number);
// Removes the token with its keys.
TESSEL_API bool provisionRemove(const std::string &number, std::string *error);

// Folder of the token with that number under TOKEN_DIR.
TESSEL_API std::string provisionFolder(const std::string &number);

}  // namespace tessel
