// The SM2, SM3 and SM4 operations behind the SE* functions (primitives.h),
// which hand keys of those algorithms on to them.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/national_evp.h"

namespace crypto {

// SM2 signature (DER of r, s) over data with the private key and user
// identity id; raises "err evp sign" when it fails.
std::string sm2Sign(const BKey *key, const unsigned char *data, size_t len, const std::string &id);
// True when sig is an SM2 signature of data under the public key and id.
bool sm2Verify(const BKey *key, const unsigned char *data, size_t len, const unsigned char *sig, size_t sigLen,
               const std::string &id);
// SM2 encryption to the public key (GM/T 0009 cipher text) and decryption
// with the private key; 0 with the result in out, or -1 (out unchanged).
int sm2Encrypt(const BKey *key, const unsigned char *in, size_t len, std::string *out);
int sm2Decrypt(const BKey *key, const unsigned char *in, size_t len, std::string *out);

// SM4 with mode 1 (CBC, PKCS#7 padding) or 3 (OFB, 8-bit feedback) from
// the SM4_IV setting: the output length, or -1.
int sm4Apply(bool encrypt, const BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode);

}  // namespace crypto
