/* The version of qlcrypt. Compiles as C and as C++.
 *
 * QLCRYPT_VERSION_NUMBER is major * 10000 + minor * 100 + patch (1.1.0 is
 * 10100), the number the build also gives the sonames (major), pkg-config and
 * the CMake package. QlcryptVersionNumber() answers the number of the library
 * actually loaded: a program compares it with the header's to catch a header
 * and library of different versions. The build reads the version from here. */
#pragma once

#include "qlcrypt/platform/compiler.h"

// The three parts of the version.
#define QLCRYPT_VERSION_MAJOR 1
#define QLCRYPT_VERSION_MINOR 1
#define QLCRYPT_VERSION_PATCH 0

// major * 10000 + minor * 100 + patch.
#define QLCRYPT_VERSION_NUMBER \
  (QLCRYPT_VERSION_MAJOR * 10000 + QLCRYPT_VERSION_MINOR * 100 + QLCRYPT_VERSION_PATCH)

// Helpers of QLCRYPT_VERSION_STRING.
#define QLCRYPT_VERSION_STRINGIFY_(x) #x
#define QLCRYPT_VERSION_STRINGIFY(x) QLCRYPT_VERSION_STRINGIFY_(x)
/* "1.1.0" */
#define QLCRYPT_VERSION_STRING                                                 \
  QLCRYPT_VERSION_STRINGIFY(QLCRYPT_VERSION_MAJOR) "." QLCRYPT_VERSION_STRINGIFY( \
      QLCRYPT_VERSION_MINOR) "." QLCRYPT_VERSION_STRINGIFY(QLCRYPT_VERSION_PATCH)

/* QlcryptVersionNumber returns the QLCRYPT_VERSION_NUMBER the loaded library
 * was built with. Any thread. */
QLCRYPT_EXTERN_C QLCRYPT_API unsigned QlcryptVersionNumber(void);

/* QlcryptVersionString returns the library's QLCRYPT_VERSION_STRING, a static
 * text the caller never frees. Any thread. */
QLCRYPT_EXTERN_C QLCRYPT_API const char *QlcryptVersionString(void);
