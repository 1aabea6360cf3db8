// The token entry points exported by name (the others go by ordinal only;
// see exports/qlcrypt.def).
#pragma once

#include "platform/export.h"

// The public key (PKCS#1 RSAPublicKey DER) of a certificate, read through the
// token. Stores nothing on failure.
extern "C" QLCRYPT_API void MyPublicKey(unsigned char *out, int *outLen, const unsigned char *cert, int *certLen);
