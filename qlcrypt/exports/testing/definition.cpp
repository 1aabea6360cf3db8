// Compiled by the exports tests, never linked: definitions of a flat
// function and of a token-library function next to their headers. With
// SIGNATURE_RIGHT they match the headers; with SIGNATURE_ARGUMENT,
// SIGNATURE_RESULT or SIGNATURE_TOKEN_LIBRARY one differs, and the compiler
// must refuse it.
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/exports/zrbsign.h"

#if defined(SIGNATURE_RIGHT)
QLCRYPT_FLAT int QLCRYPT_CALL TokenState(int check, char *error) { return check && error ? 0 : -1; }
extern "C" int32_t ZRBSIGN_CALL ZRBSign_Sign(ZRBSign_BSTR data, ZRBSign_BSTR *signature) {
  return data && signature ? 0 : 1;
}
#elif defined(SIGNATURE_ARGUMENT)
QLCRYPT_FLAT int QLCRYPT_CALL TokenState(long check, char *error) { return check && error ? 0 : -1; }
#elif defined(SIGNATURE_RESULT)
QLCRYPT_FLAT long QLCRYPT_CALL TokenState(int check, char *error) { return check && error ? 0 : -1; }
#elif defined(SIGNATURE_TOKEN_LIBRARY)
extern "C" int32_t ZRBSIGN_CALL ZRBSign_Sign(ZRBSign_BSTR data, char **signature) { return data && signature ? 0 : 1; }
#endif
