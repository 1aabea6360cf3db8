// Compiled by the exports tests, never linked: a definition of a flat
// function next to its header. With SIGNATURE_RIGHT it matches the header;
// with SIGNATURE_ARGUMENT or SIGNATURE_RESULT it differs from it, and the
// compiler must refuse it.
#include "exports/qlcrypt_flat.h"

#if defined(SIGNATURE_RIGHT)
QLCRYPT_FLAT int QLCRYPT_CALL TokenState(int check, char *error) { return check && error ? 0 : -1; }
#elif defined(SIGNATURE_ARGUMENT)
QLCRYPT_FLAT int QLCRYPT_CALL TokenState(long check, char *error) { return check && error ? 0 : -1; }
#elif defined(SIGNATURE_RESULT)
QLCRYPT_FLAT long QLCRYPT_CALL TokenState(int check, char *error) { return check && error ? 0 : -1; }
#endif
