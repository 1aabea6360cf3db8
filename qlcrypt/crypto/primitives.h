// Software crypto over the key objects: RSA with PKCS#1 v1.5 padding,
// DES OFB-8 and RC5-CBC, RSA signatures with MD5 or SHA-1, HMAC, RSA key
// generation, digests, the 48-byte key derivation, a time-stamped random
// block and byte order; beside them the national algorithms: SM2
// signatures (over SM3, with the GM/T 0009 user identity), SM2 encryption
// (GM/T 0009 cipher text), SM2 key generation, SM3, HMAC-SM3 and SM4 (CBC
// and OFB-8). All byte strings are raw bytes.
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
// SM2 (0x106): encryption to a public key (a private key gives -1) of at
// least one byte; the output is the GM/T 0009 cipher text, the DER of
// SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING (SM3, 32 bytes),
// cipherText OCTET STRING }, at most 116 bytes longer than the input.
QLCRYPT_API int SEEncrypt(BKey *key, const std::string &in, std::string &out);
// RSA decryption (public or private by the key's type); input at most
// Length() bytes. 0 with the plain text in out, or -1 (out unchanged).
// SM2: decryption of a GM/T 0009 cipher text with a private key; -1 (out
// unchanged) for a cipher text that does not parse or whose hash does not
// check out (truncated, altered, for another key) and with a public key.
QLCRYPT_API int SEDecrypt(BKey *key, const std::string &in, std::string &out);

// Symmetric: DES (0x201) with mode 3 (OFB, 8-bit feedback) or RC5 (0x203)
// with mode 1 (CBC, padded), from the IV setting SYM_IV. SM4 (0x206) with
// mode 1 (CBC, PKCS#7 padding: 1 to 16 bytes of value n; decryption
// checks it) or mode 3 (OFB, 8-bit feedback, no padding), from the 16-byte
// IV setting SM4_IV.
// A key object that holds no key (BSymKey::IsValidate false: its Load
// failed, or RemoveKey ran) gives -1 in every form, output unchanged.
// Byte-string forms: encryption returns 1, decryption the plain length; -1
// (output unchanged) for a pair no cipher supports and the failures below.
QLCRYPT_API int SEEncrypt(BSymKey *key, const std::string &in, std::string &out, int mode);
// Decryption counterpart of the form above.
QLCRYPT_API int SEDecrypt(BSymKey *key, const std::string &in, std::string &out, int mode);
// Buffer forms: encryption returns the output length (RC5: the padded
// length, 8 * (len / 8 + 1); SM4-CBC 16 * (len / 16 + 1); out must hold
// it), decryption the plain length; -1 for an unsupported pair, an unusable
// IV setting, RC5 or SM4-CBC cipher text that is not whole blocks, or
// SM4-CBC padding that does not check out. out may be in itself.
QLCRYPT_API int SEEncrypt(BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode);
// Decryption counterpart of the form above.
QLCRYPT_API int SEDecrypt(BSymKey *key, const unsigned char *in, unsigned char *out, int len, int mode);

// RSA signature (PKCS#1 v1.5) with a private key; digest 0x301 MD5 or
// 0x302 SHA-1 ("md alg err" otherwise). Empty for a key that cannot sign.
// An SM2 key signs with digest 0x306 SM3 only ("md alg err" otherwise) and
// the default user identity (SESM2Sign names another): the DER of (r, s),
// at most 72 bytes.
QLCRYPT_API std::string SESign(BKey *key, const std::string &data, int digest);
// Buffer form: 0, or -1 for a key that cannot sign or a buffer smaller
// than Length() (SM2: smaller than 72 bytes).
QLCRYPT_API int SESign(BKey *key, const unsigned char *data, int len, unsigned char *sig, int *sigLen,
                       int bufSize, int digest);
// True when sig is a valid signature of data under the public key (SM2:
// digest 0x306, the default user identity).
QLCRYPT_API bool SEVerify(BKey *key, const std::string &data, const std::string &sig, int digest);
// Buffer form of SEVerify.
QLCRYPT_API bool SEVerify(BKey *key, const unsigned char *data, int len, const unsigned char *sig, int sigLen,
                          int digest);

// HMAC (RFC 2104); the raw 16- or 20-byte code, or empty.
QLCRYPT_API std::string SEHMAC_MD5(const std::string &key, const std::string &msg);
// HMAC with SHA-1: the raw 20-byte code, or empty.
QLCRYPT_API std::string SEHMAC_SHA1(const std::string &key, const std::string &msg);
// HMAC-SM3: the raw 32-byte code, or empty.
QLCRYPT_API std::string SEHMAC_SM3(const std::string &key, const std::string &msg);

// SM2 signature over SM3 with a user identity (GM/T 0009: Z is the SM3 of
// the identity's bit length, the identity, the curve's a, b, G and the
// public key; the signature covers SM3(Z || data)). Empty for a key that
// is not a loaded SM2 private key; an identity longer than BSM2_MAX_ID
// (8190) bytes raises "sm2 user id longer than 8190 bytes", another
// failure "err evp sign".
QLCRYPT_API std::string SESM2Sign(BKey *key, const std::string &data,
                                  const std::string &userId = BSM2_DEFAULT_ID);
// True when sig (DER of r, s) is the SM2 signature of data under the public
// key and identity; false for an identity longer than BSM2_MAX_ID bytes,
// under which no signature can be made.
QLCRYPT_API bool SESM2Verify(BKey *key, const std::string &data, const std::string &sig,
                             const std::string &userId = BSM2_DEFAULT_ID);
// A new SM2 key pair: the public key as its point, the private key as its
// SEC1 DER, of algorithm 0x106. Returns 0; raises "sm2 key generate err".
QLCRYPT_API int SESM2GenerateKey(BKey &pub, BKey &priv);

// A new RSA key pair with exponent 65537, as PKCS#1 keys of algorithm
// 0x101. Returns 0; raises "rsa key generate err".
QLCRYPT_API int SERSAGenerateKey(BKey &pub, BKey &priv, int bits);

// Raw MD5 (0x301), SHA-1 (0x302) or SM3 (0x306); raises "Digest Algorithm
// undefined".
QLCRYPT_API std::string SEDigest(const std::string &data, int digest);
// Same over a buffer.
QLCRYPT_API std::string SEDigest(const unsigned char *data, size_t len, int digest);
// Same into out (at least 32 bytes); returns the digest length.
QLCRYPT_API int SEDigestInto(const unsigned char *data, size_t len, int digest, unsigned char *out);

// The TLS 1.0 pseudo-random function over the secret s1 || s2 with seed
// (label and seed already joined): 48 bytes.
QLCRYPT_API std::string GENKEY(const std::string &seed, const std::string &s1, const std::string &s2);

// The time in seconds (4 bytes, little-endian), then len - 4 random bytes;
// nothing for len below 4.
QLCRYPT_API void CreateComRandom(unsigned char *buf, int len);

// Byte order: the value in network (big-endian) order, and back.
QLCRYPT_API uint32_t SEhtonl(const uint32_t &v);
QLCRYPT_API uint32_t SEntohl(const uint32_t &v);
