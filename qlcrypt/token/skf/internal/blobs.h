// The SKF key and cipher structures to and from OpenSSL's forms. Numbers sit
// big-endian and right-aligned in their fields (a 32-byte SM2 coordinate in
// the last 32 bytes of a 64-byte field). Every reader checks the lengths a
// structure states against the bytes it has and the standard's bounds, and
// refuses (null, empty, false) what does not fit; nothing reads past a buffer.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>

#include "qlcrypt/platform/internal/secret.h"
#include "qlcrypt/token/skf/internal/skf_api.h"

namespace token::skf {

// The bit length of an SM2 key and the width of its numbers.
constexpr SKF_ULONG kSm2Bits = 256;
constexpr size_t kSm2Width = 32;
// The longest SM2 cipher (C2) a blob may carry here; the standard sets none.
constexpr SKF_ULONG kMaxSm2Cipher = 65536;
// The offset of the cipher in an ECCCIPHERBLOB.
constexpr size_t kCipherBlobHead = offsetof(ECCCIPHERBLOB, Cipher);

// Puts the n-byte big-endian value right-aligned into the field (zeros
// before it). False, the field untouched, when it does not fit.
bool putRightAligned(const unsigned char *value, size_t n, unsigned char *field, size_t fieldSize);
// The last width bytes of the field into out; false when a byte before them
// is not zero (a value wider than width).
bool takeRightAligned(const unsigned char *field, size_t fieldSize, size_t width, unsigned char *out);

// SM2 public keys. The reader wants BitLen 256 and a point on the curve.
bool eccPublicBlob(const EVP_PKEY *key, ECCPUBLICKEYBLOB &blob);
EVP_PKEY *keyFromEccPublicBlob(const ECCPUBLICKEYBLOB &blob);
// SM2 private keys (the caller wipes the blob).
bool eccPrivateBlob(const EVP_PKEY *key, ECCPRIVATEKEYBLOB &blob);
EVP_PKEY *keyFromEccPrivateBlob(const ECCPRIVATEKEYBLOB &blob);

// An SM2 signature blob and the DER SEQUENCE { r, s } that OpenSSL verifies.
// Empty when r or s is zero or wider than 32 bytes.
std::string signatureDer(const ECCSIGNATUREBLOB &blob);
bool signatureBlob(const std::string &der, ECCSIGNATUREBLOB &blob);

// An ECCCIPHERBLOB of `available` bytes (its header and CipherLen bytes of
// cipher) as the GM/T 0009 DER SEQUENCE { x, y, hash, cipher }; empty when
// CipherLen is zero, above kMaxSm2Cipher or beyond the bytes available, or a
// coordinate is wider than 32 bytes.
std::string cipherDer(const unsigned char *blob, size_t available);
// The other way: the blob's bytes (at least sizeof(ECCCIPHERBLOB)); empty
// when der is no such SEQUENCE (whole) or breaks the bounds above.
std::string cipherBlob(const std::string &der);

// RSA public keys (1024 to 2048 bits, exponent up to 4 bytes). The reader
// takes the modulus right-aligned, or left-aligned where a maker put it so
// (its top byte then opens the field).
bool rsaPublicBlob(const EVP_PKEY *key, RSAPUBLICKEYBLOB &blob);
EVP_PKEY *keyFromRsaPublicBlob(const RSAPUBLICKEYBLOB &blob);

// An SM2 key pair to import into a container (ENVELOPEDKEYBLOB, Version 1):
// the 64-byte private-key field of ECCPRIVATEKEYBLOB under a fresh SM4 key
// (SGD_SM4_ECB, no padding), that key SM2-encrypted to signPublic. The
// blob's bytes (it runs on past sizeof: the cipher blob's 16 bytes); empty
// on failure.
std::string envelopedKeyBlob(const EVP_PKEY *pair, const EVP_PKEY *signPublic);
// Opens such a blob of `available` bytes with the signing private key: the
// key pair, whose private key must belong to the public key it carries. Null
// when the blob breaks its bounds, names another cipher, or does not open.
EVP_PKEY *openEnvelopedKeyBlob(const unsigned char *blob, size_t available, EVP_PKEY *signPrivate);

// An RSA key pair to import into a container (SKF_ImportRSAKeyPair with
// SGD_SM4_ECB): a fresh SM4 key RSA-encrypted (PKCS#1 v1.5) to signPublic
// in wrappedKey, and the pair's PKCS#1 RSAPrivateKey DER under it (SM4-ECB,
// PKCS#7 padding) in encrypted. False on failure.
bool rsaKeyPairImport(EVP_PKEY *pair, EVP_PKEY *signPublic, std::string &wrappedKey, platform::Secret &encrypted);

// Z = SM3(ENTL || id || a || b || xG || yG || xA || yA) of an SM2 public key;
// empty on failure or an identity longer than 8191 bytes.
std::string sm2Z(const EVP_PKEY *key, const std::string &id);

// SM2 encryption to a public key and decryption with the private one, in
// GM/T 0009 DER; empty on failure.
std::string sm2Encrypt(const EVP_PKEY *key, const unsigned char *in, size_t n);
platform::Secret sm2Decrypt(EVP_PKEY *key, const std::string &der);

}  // namespace token::skf
