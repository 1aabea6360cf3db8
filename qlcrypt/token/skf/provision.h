// Enrolment of SKF keys, as the bank's issuing system does it: in the key's
// application (SKF_APPLICATION, else the first) the container is made when
// the application has none (SKF_CONTAINER, else "QLCRYPT"); a signing pair
// is generated in it and its certificate issued by a CA and imported; an
// encryption pair made by the CA's side is imported with its certificate
// (ENVELOPEDKEYBLOB for SM2, SKF_ImportRSAKeyPair for RSA). All under the
// user PIN; what needs the device authentication key (making applications,
// setting the admin PIN) is the maker's personalisation and not done here.
// Texts are byte strings in the ANSI code page.
#pragma once

#include <string>
#include <vector>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/token/common/subject.h"

#if defined(SKFTOKEN_BUILD)
// marks the library's exported provisioning functions
#define SKFTOKEN_API QLCRYPT_DLL_EXPORT
#else
// marks the library's exported provisioning functions
#define SKFTOKEN_API QLCRYPT_DLL_IMPORT
#endif

namespace token::skf {

// Enrols the key with that serial number of the SKF_MODULE module with
// TOKEN_KEY_ALG keys (RSA of TOKEN_KEY_BITS, or SM2); the pairs in its
// container are replaced. pin is the user PIN; CA key and certificate DER.
SKFTOKEN_API bool provisionEnrol(const std::string &serial, const std::string &pin, const std::string &caKeyDer,
                                 const std::string &caCertDer, const common::Subject &subject, long days,
                                 std::string *error);

// A line per present key ("<serial> <label>") and per container of its
// application ("  <container> SM2|RSA|empty [signing-certificate]"), for listing;
// false with the reason when the module cannot be used.
SKFTOKEN_API bool provisionList(std::vector<std::string> *lines, std::string *error);

}  // namespace token::skf
