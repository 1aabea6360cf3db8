/*
 * Fixes the header's version values into the library when it is built.
 */
#include "qlcrypt/version.h"

unsigned QlcryptVersionNumber(void) { return QLCRYPT_VERSION_NUMBER; }

const char *QlcryptVersionString(void) { return QLCRYPT_VERSION_STRING; }
