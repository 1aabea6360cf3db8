/* The flat functions of libconfcrypt, the configuration-file cipher: their
 * ordinals, the types a caller casts them to, and their contracts. C and C++.
 *
 * A caller loads the module and binds each function by ordinal, e.g.
 *   ConfDecryptFile_fn decrypt = (ConfDecryptFile_fn)
 *       platform::procByOrdinal(module, CONFCRYPT_ORDINAL_ConfDecryptFile);
 *
 * Every function uses the key in the file named by the CONFIG_KEY_FILE
 * setting (docs/confcrypt.md: format and default place) and never lets an
 * exception out. */
#pragma once

#include <stdint.h>

#include "qlcrypt/platform/compiler.h"

/* releases what the module returned */
#define CONFCRYPT_ORDINAL_ConfFreeBuffer 4
/* decrypts a configuration file */
#define CONFCRYPT_ORDINAL_ConfDecryptFile 29
/* encrypts a configuration file */
#define CONFCRYPT_ORDINAL_ConfEncryptFile 30
/* creates the key file */
#define CONFCRYPT_ORDINAL_ConfCreateKeyFile 31

#if defined(__cplusplus)
extern "C" {
#endif

/* Paths are zero-terminated ANSI text (CODEPAGE setting) with "\" or "/"
 * between names, as every path of the client.
 *
 * Decrypts the file at path. True
 * (1): *data points to *length plain bytes (followed by one zero byte that
 * the length does not count) allocated by the module; give them back with
 * ConfFreeBuffer. False (0): nothing allocated, *data and *length untouched;
 * so for a missing or unreadable file, a missing or unusable key, a wrong
 * key, and a file that is truncated, altered or not ours. */
typedef int(QLCRYPT_CALL *ConfDecryptFile_fn)(const char *path, unsigned char **data, uint32_t *length);
QLCRYPT_FLAT int QLCRYPT_CALL ConfDecryptFile(const char *path, unsigned char **data, uint32_t *length);

/* Wipes and releases a buffer of ConfDecryptFile; null is ignored. */
typedef void(QLCRYPT_CALL *ConfFreeBuffer_fn)(void *data);
QLCRYPT_FLAT void QLCRYPT_CALL ConfFreeBuffer(void *data);

/* Encrypts length bytes at data into the file at path, replacing it
 * atomically (the old file stays when this fails). True (1) on success. */
typedef int(QLCRYPT_CALL *ConfEncryptFile_fn)(const char *path, const unsigned char *data, uint32_t length);
QLCRYPT_FLAT int QLCRYPT_CALL ConfEncryptFile(const char *path, const unsigned char *data, uint32_t length);

/* Writes a new random key file at path, readable by its owner only. False
 * (0) when the file exists already (a key is never overwritten) or cannot
 * be written. */
typedef int(QLCRYPT_CALL *ConfCreateKeyFile_fn)(const char *path);
QLCRYPT_FLAT int QLCRYPT_CALL ConfCreateKeyFile(const char *path);

#if defined(__cplusplus)
}
#endif
