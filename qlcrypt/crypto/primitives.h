// Software crypto over the key objects: RSA with PKCS#1 v1.5 padding,
// DES OFB-8 and RC5-CBC, RSA signatures with MD5 or SHA-1, HMAC, RSA key
// generation, digests, the 48-byte key derivation, a time-stamped random
// block and byte order. All byte strings are raw bytes.
//
// Threads: the functions keep no state; any thread, as long as each key
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/text/crypto_exception.h"

// RSA with the key's type: public or private encryption. Input at most
// Length() - 11 bytes; output exactly Length() bytes. 0, or -1.
QLCRYPT_API int SEEncrypt(BKey *key, const std::string &in, std::string &out);
// RSA decryption (public or private by the key's type); input at most
// Length() bytes. 0 with the plain text in out, or -1 (out unchanged).
QLCRYPT_API int SEDecrypt(BKey *key, const std::string &in, std::string &out);

// Symmetric: DES (0x201) with mode 3 (OFB, 8-bit feedback) or RC5 (0x203)
// with mode 1 (CBC, padded), from the IV setting SYM_IV.
// Byte-string forms: encryption returns 1 (output unchanged for a pair no
// cipher supports), decryption the plain length or -1.
QLCRYPT_API int SEEncrypt(BSymKey *key, const std::string &in, std::string &out, int mode);
// Decryption counterpart of the form above.
QLCRYPT_API int SEDecrypt(BSymKey *key, const std::string &in, std::string &out, int mode);
// Buffer forms: encryption returns the output length (RC5: the padded
// length, 8 * (len / 8 + 1); out must hold it), decryption the plain length;
// -1 for an unsupported pair, an unusable IV setting or RC5 cipher text that
// is not whole blocks. out may be in itself.
QLCRYPT_API int SEEncrypt(BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode);
// Decryption counterpart of the form above.
QLCRYPT_API int SEDecrypt(BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode);

// RSA signature (PKCS#1 v1.5) with a private key; digest 0x301 MD5 or
// 0x302 SHA-1 ("md alg err" otherwise). Empty for a key that cannot sign.
QLCRYPT_API std::string SESign(BKey *key, const std::string &data, int digest);
// Buffer form: 0, or -1 for a key that cannot sign or a buffer smaller
// than Length().
QLCRYPT_API int SESign(BKey *key, const unsigned char *data, int len, unsigned char *sig, int *sigLen,
                       int bufSize, int digest);
// True when sig is a valid signature of data under the public key.
QLCRYPT_API bool SEVerify(BKey *key, const std::string &data, const std::string &sig, int digest);
// Buffer form of SEVerify.
QLCRYPT_API bool SEVerify(BKey *key, const unsigned char *data, int len, const unsigned char *sig, int sigLen,
                          int digest);

// HMAC (RFC 2104); the raw 16- or 20-byte code, or empty.
QLCRYPT_API std::string SEHMAC_MD5(const std::string &key, const std::string &msg);
// HMAC with SHA-1: the raw 20-byte code, or empty.
QLCRYPT_API std::string SEHMAC_SHA1(const std::string &key, const std::string &msg);

// A new RSA key pair with exponent 65537, as PKCS#1 keys of algorithm
// 0x101. Returns 0; raises "rsa key generate err".
QLCRYPT_API int SERSAGenerateKey(BKey &pub, BKey &priv, int bits);

// Raw MD5 (0x301) or SHA-1 (0x302); raises "Digest Algorithm undefined".
std::string SEDigest(const std::string &data, int digest);
// Same over a buffer.
std::string SEDigest(const unsigned char *data, size_t len, int digest);
// Same into out (at least 20 bytes); returns the digest length.
int SEDigestInto(const unsigned char *data, size_t len, int digest, unsigned char *out);

// The TLS 1.0 pseudo-random function over the secret s1 || s2 with seed
// (label and seed already joined): 48 bytes.
QLCRYPT_API std::string GENKEY(const std::string &seed, const std::string &s1, const std::string &s2);

// The time in seconds (4 bytes, little-endian), then len - 4 random bytes;
// nothing for len below 4.
QLCRYPT_API void CreateComRandom(unsigned char *buf, int len);

// Byte order: the value in network (big-endian) order, and back.
QLCRYPT_API uint32_t SEhtonl(const uint32_t &v);
QLCRYPT_API uint32_t SEntohl(const uint32_t &v);
