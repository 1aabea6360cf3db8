/* The flat client functions of libqlcrypt. C header; compiles as C and as C++.
 *
 * Binding. The functions carry no names: a client loads the library, asks for
 * the ordinal QLCRYPT_ORDINAL_Name and casts the address to Name_fn, e.g.
 *   TokenSign_fn sign = (TokenSign_fn)procByOrdinal(module, QLCRYPT_ORDINAL_TokenSign);
 * An ordinal, once given, never changes (exports/qlcrypt.def is the list).
 * MyPublicKey alone is exported by name.
 *
 * Conventions, for every function unless its comment says otherwise:
 *  - Nothing is thrown and nothing is left half written: a function either
 *    succeeds or returns its failure value (below).
 *  - Results follow the legacy rules, not one pattern: most int functions
 *    return 1 on success and 0 on failure; the symmetric ones return a byte
 *    count or -1; TokenType and TokenState return small numbers with -1 for
 *    failure; void functions report success only through the length they
 *    store (nothing is stored on failure).
 *  - Text is a zero-terminated byte string in the ANSI code page (setting
 *    CODEPAGE, default 936 = GBK). Byte data is a pointer and a signed 32-bit
 *    count; a null pointer is allowed only with a count of 0.
 *  - Out buffer + length pointer: a caller buffer large enough for the
 *    result (its size is not passed); it is zeroed for the result's length,
 *    filled, and the count stored at the length pointer.
 *  - Allocated output (unsigned char **out, int *outLen): when *out is null
 *    the library allocates the result's length plus one zero-filled byte and
 *    stores the address in *out; the caller releases it with TokenFreeBuffer
 *    (ordinal 4) and nothing else. When *out is not null it must have room
 *    for the result plus one byte. The count goes to *outLen. On failure
 *    *out and *outLen are left as they were.
 *  - Error buffer (char *error): receives a text and its zero on failure
 *    only. Its size is not passed: the library writes at most
 *    QLCRYPT_ERROR_BUFFER_SIZE bytes with the zero, cut on a whole GBK
 *    character, so the caller gives at least that much. Null means no text.
 *    When memory runs out the text says so: "QLCR041 内存不足" (GBK), or the
 *    token library's own text for it.
 *  - PINs and keys given in are copied only for the length of the call and
 *    wiped; they are never logged.
 *  - Threads: every function may be called from any thread at any time.
 *    TokenSign and TokenMd5Sign run one at a time in the process; the other
 *    token functions each open a token session of their own.
 *
 * 32-bit and 64-bit Windows: the same ordinals, from the same .def file, with
 * no names. On 64 bits pointers (and the buffers' addresses) are 8 bytes;
 * every count, length and result stays an int of 32 bits, so the types
 * below are the same on both widths; the functions have the one calling
 * convention of the platform (QLCRYPT_CALL is __cdecl on 32 bits only).
 *
 * Every token function opens a session of the token library, selects the
 * token (with the PIN where it takes one, else with an empty text), does its
 * work and closes the session on every path. Where a selection or a token
 * operation fails, the error buffer receives the token library's text. */
#pragma once

#include "qlcrypt/platform/compiler.h"

/* The most bytes, zero included, that a function writes to an error buffer. */
#define QLCRYPT_ERROR_BUFFER_SIZE 256

/* The most data bytes that TokenSign, TokenEnvelopeEncrypt and
 * TokenEnvelopeDecrypt take: the token library receives them as Base64 in
 * one wide string, whose length prefix counts at most 2^32 - 1 bytes. Longer
 * data is refused before it is read (TokenSign with a text naming the limit). */
#define QLCRYPT_TOKEN_MAX_BYTES 1610612733

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- memory ---------------------------------------------------------- */

/* TokenFreeBuffer releases memory that a flat function allocated for the
 * caller (allocated outputs). Null is ignored. */
#define QLCRYPT_ORDINAL_TokenFreeBuffer 4
typedef void(QLCRYPT_CALL *TokenFreeBuffer_fn)(void *buffer);
QLCRYPT_FLAT void QLCRYPT_CALL TokenFreeBuffer(void *buffer);

/* ---- token ----------------------------------------------------------- */

/* TokenChangePin changes the token PIN from oldPin to newPin. 1 changed, 0
 * failed; a refused change writes "QLCR033 ..." followed by the token
 * library's text. */
#define QLCRYPT_ORDINAL_TokenChangePin 6
typedef int(QLCRYPT_CALL *TokenChangePin_fn)(const char *oldPin, const char *newPin, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenChangePin(const char *oldPin, const char *newPin, char *error);

/* TokenRenewRequest makes a new signing key on the token and writes a
 * PKCS#10 request (DER) for the subject of the current signing certificate
 * to the allocated output. 1 or 0. The key is of the TOKEN_KEY_ALG setting:
 * RSA (TOKEN_KEY_BITS) with a SHA-256 signature, or SM2 with an
 * SM2-with-SM3 signature (user identity "1234567812345678"). */
#define QLCRYPT_ORDINAL_TokenRenewRequest 8
typedef int(QLCRYPT_CALL *TokenRenewRequest_fn)(const char *pin, unsigned char **out, int *outLen, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenRenewRequest(const char *pin, unsigned char **out, int *outLen, char *error);

/* TokenCertField writes one field of a DER certificate, named by field and
 * subField, to the out buffer. No result: success shows in *outLen.
 * "serial" is the serial number in lower-case hexadecimal digits, without
 * the 00 sign byte that DER puts before a first byte with its high bit set
 * (the INTEGER 02 03 00 80 01 gives "8001"); "serialNumber" gives the same
 * bytes unconverted (80 01). */
#define QLCRYPT_ORDINAL_TokenCertField 10
typedef void(QLCRYPT_CALL *TokenCertField_fn)(const unsigned char *cert, int certLen, const char *field,
                                              const char *subField, unsigned char *out, int *outLen);
QLCRYPT_FLAT void QLCRYPT_CALL TokenCertField(const unsigned char *cert, int certLen, const char *field,
                                              const char *subField, unsigned char *out, int *outLen);

/* TokenEnvelopeDecrypt opens a PKCS#7 envelope (DER) with the token's
 * encryption key and writes the data to the allocated output. No result:
 * success shows in *outLen. With an SM2 encryption key the envelope is a
 * GM/T 0010 one, as TokenEnvelopeEncrypt makes it for an SM2 recipient.
 * An envelope made for an encryption certificate that a renewal replaced
 * opens with the key kept for it on the token. */
#define QLCRYPT_ORDINAL_TokenEnvelopeDecrypt 16
typedef void(QLCRYPT_CALL *TokenEnvelopeDecrypt_fn)(const char *pin, const unsigned char *envelope,
                                                    int envelopeLen, unsigned char **out, int *outLen);
QLCRYPT_FLAT void QLCRYPT_CALL TokenEnvelopeDecrypt(const char *pin, const unsigned char *envelope,
                                                    int envelopeLen, unsigned char **out, int *outLen);

/* TokenSignCert writes the token's signing certificate (DER) to the out
 * buffer. No result: success shows in *outLen. */
#define QLCRYPT_ORDINAL_TokenSignCert 18
typedef void(QLCRYPT_CALL *TokenSignCert_fn)(unsigned char *out, int *outLen);
QLCRYPT_FLAT void QLCRYPT_CALL TokenSignCert(unsigned char *out, int *outLen);

/* TokenSign signs len bytes (SHA-1, PKCS#1 v1.5) with the token's signing
 * key and writes the signature to the allocated output. 1 or 0.
 * An SM2 signing key gives an SM2 signature over SM3 with the user identity
 * "1234567812345678" (GM/T 0009): the DER of SEQUENCE { r INTEGER,
 * s INTEGER }, at most 72 bytes, which SoftVerify checks with the key that
 * MyPublicKey gives for the signing certificate. */
#define QLCRYPT_ORDINAL_TokenSign 25
typedef int(QLCRYPT_CALL *TokenSign_fn)(const char *pin, const unsigned char *data, int len, unsigned char **out,
                                        int *outLen, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenSign(const char *pin, const unsigned char *data, int len, unsigned char **out,
                                        int *outLen, char *error);

/* TokenInstallCerts stores on the token the signing certificate, the
 * encryption key (PKCS#1 or PKCS#8 DER; for an SM2 key SEC1 ECPrivateKey or
 * PKCS#8 DER) and the encryption certificate, in that order, stopping at the
 * first refusal ("QLCR023", "QLCR024" or "QLCR025 ..." followed by the token
 * library's text). 1 or 0. Each certificate must belong to the token's
 * pending or current key of its kind. */
#define QLCRYPT_ORDINAL_TokenInstallCerts 36
typedef int(QLCRYPT_CALL *TokenInstallCerts_fn)(const char *pin, const unsigned char *signCert, int signCertLen,
                                                const unsigned char *encCert, int encCertLen,
                                                const unsigned char *encKey, int encKeyLen, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenInstallCerts(const char *pin, const unsigned char *signCert, int signCertLen,
                                                const unsigned char *encCert, int encCertLen,
                                                const unsigned char *encKey, int encKeyLen, char *error);

/* TokenEnvelopeEncrypt writes a PKCS#7 envelope (DER) of the data for the
 * recipient certificate (DER) to the allocated output. A null cert selects
 * the token's own encryption certificate; certLen is then not read. No
 * result: success shows in *outLen. For a certificate with an SM2 key the
 * envelope is GM/T 0010 enveloped data: SM4-CBC content, the content key
 * SM2-encrypted (GM/T 0009 cipher text) to the certificate's key
 * (docs/national_algorithms.md). */
#define QLCRYPT_ORDINAL_TokenEnvelopeEncrypt 44
typedef void(QLCRYPT_CALL *TokenEnvelopeEncrypt_fn)(const unsigned char *data, int len, const unsigned char *cert,
                                                    int certLen, unsigned char **out, int *outLen);
QLCRYPT_FLAT void QLCRYPT_CALL TokenEnvelopeEncrypt(const unsigned char *data, int len, const unsigned char *cert,
                                                    int certLen, unsigned char **out, int *outLen);

/* TokenType returns the token's type number, or -1 when no token can be
 * selected. (winnt.h has an enumerator named TokenType: a Windows client,
 * which includes windows.h, gets the ordinal and the pointer type only.) */
#define QLCRYPT_ORDINAL_TokenType 47
typedef int(QLCRYPT_CALL *TokenType_fn)(void);
#if !defined(_WIN32) || defined(QLCRYPT_BUILD)
QLCRYPT_FLAT int QLCRYPT_CALL TokenType(void);
#endif

/* TokenSetLanguage sets the language of the token texts: exactly "chn",
 * "eng" or "fan". 1 set; 0 for any other code or when no token can be
 * selected (the language then stays). */
#define QLCRYPT_ORDINAL_TokenSetLanguage 49
typedef int(QLCRYPT_CALL *TokenSetLanguage_fn)(const char *code);
QLCRYPT_FLAT int QLCRYPT_CALL TokenSetLanguage(const char *code);

/* TokenGetLanguage copies the current language code ("chn" at load) and its
 * zero into out, which holds at least 4 bytes. */
#define QLCRYPT_ORDINAL_TokenGetLanguage 50
typedef void(QLCRYPT_CALL *TokenGetLanguage_fn)(char *out);
QLCRYPT_FLAT void QLCRYPT_CALL TokenGetLanguage(char *out);

/* TokenNumber writes the token number to the out buffer (no zero is added).
 * The first argument is not read. 1 or 0. */
#define QLCRYPT_ORDINAL_TokenNumber 51
typedef int(QLCRYPT_CALL *TokenNumber_fn)(const void *unused, unsigned char *out, int *outLen, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenNumber(const void *unused, unsigned char *out, int *outLen, char *error);

/* TokenFind returns the number of tokens present, 0 for none or on failure.
 * It opens no session. */
#define QLCRYPT_ORDINAL_TokenFind 52
typedef int(QLCRYPT_CALL *TokenFind_fn)(void);
QLCRYPT_FLAT int QLCRYPT_CALL TokenFind(void);

/* TokenMd5Sign signs as TokenSign does, with MD5 (PKCS#1 v1.5), but gives
 * the Base64 text of the signature where TokenSign gives the signature's
 * bytes: *outLen counts the Base64 characters. The data is text in the ANSI
 * code page: it goes to the token library as wide text and is signed as the
 * bytes it converts back to. An SM2 signing key refuses: 0 with the token's
 * text "SM2签名密钥不能用于MD5签名". */
#define QLCRYPT_ORDINAL_TokenMd5Sign 53
typedef int(QLCRYPT_CALL *TokenMd5Sign_fn)(const char *pin, const unsigned char *data, int len,
                                           unsigned char **out, int *outLen, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenMd5Sign(const char *pin, const unsigned char *data, int len,
                                           unsigned char **out, int *outLen, char *error);

/* TokenSetFirstPin is TokenChangePin from the factory PIN (setting
 * FACTORY_PIN). */
#define QLCRYPT_ORDINAL_TokenSetFirstPin 54
typedef int(QLCRYPT_CALL *TokenSetFirstPin_fn)(const char *newPin, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenSetFirstPin(const char *newPin, char *error);

/* TokenState breaks the 1/0 rule: 0 the token holds a signing certificate;
 * without one, 3 when check is 0, else 2 when the factory PIN still opens the
 * token and 1 when it does not (a failed try counts towards the PIN lock).
 * -1 with a text when no token can be selected. */
#define QLCRYPT_ORDINAL_TokenState 55
typedef int(QLCRYPT_CALL *TokenState_fn)(int check, char *error);
QLCRYPT_FLAT int QLCRYPT_CALL TokenState(int check, char *error);

/* MyPublicKey (exported by name) writes the public key of a DER certificate
 * of *certLen bytes to the out buffer: an RSA key as its PKCS#1
 * RSAPublicKey DER, an SM2 key as its uncompressed point (65 bytes,
 * 04 || x || y). No result: success shows in *outLen. */
typedef void(QLCRYPT_CALL *MyPublicKey_fn)(unsigned char *out, int *outLen, const unsigned char *cert,
                                           int *certLen);
QLCRYPT_EXTERN_C QLCRYPT_API void QLCRYPT_CALL MyPublicKey(unsigned char *out, int *outLen,
                                                           const unsigned char *cert, int *certLen);

/* ---- software crypto ------------------------------------------------- */
/* These keep no state and never allocate for the caller: every output buffer
 * is the caller's, sized by the caller. Algorithm codes: 0x201 DES and
 * 0x206 SM4 (the ones these functions run), digests 0x301 MD5, 0x302 SHA-1
 * and 0x306 SM3; the asymmetric codes are 0x101 RSA and 0x106 SM2
 * (docs/national_algorithms.md). */

/* SoftRc4 transforms len bytes from in into *out with RC4 (the same call
 * encrypts and decrypts). A key text shorter than 2 bytes (or null) selects
 * the RC4_DEFAULT_KEY setting. No result. */
#define QLCRYPT_ORDINAL_SoftRc4 17
typedef void(QLCRYPT_CALL *SoftRc4_fn)(const unsigned char *in, int len, unsigned char **out, const char *key);
QLCRYPT_FLAT void QLCRYPT_CALL SoftRc4(const unsigned char *in, int len, unsigned char **out, const char *key);

/* SoftEncrypt and SoftDecrypt run DES (alg 0x201) or SM4 (alg 0x206) in
 * 8-bit output feedback over len bytes from in into *out (len bytes), keyed
 * with the text key: DES its first 8 bytes (IV from the SYM_IV setting),
 * SM4 exactly 16 bytes (IV from the 16-byte SM4_IV setting). They return
 * len, or -1 for any other algorithm, a DES key under 8 bytes, an SM4 key
 * of other than 16 bytes, an IV setting of the wrong length or bad
 * arguments (*out is then untouched). */
#define QLCRYPT_ORDINAL_SoftDecrypt 19
typedef int(QLCRYPT_CALL *SoftDecrypt_fn)(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len);
QLCRYPT_FLAT int QLCRYPT_CALL SoftDecrypt(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len);
#define QLCRYPT_ORDINAL_SoftEncrypt 21
typedef int(QLCRYPT_CALL *SoftEncrypt_fn)(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len);
QLCRYPT_FLAT int QLCRYPT_CALL SoftEncrypt(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len);

/* SoftDigest writes the MD5 (0x301), SHA-1 (0x302) or SM3 (0x306) digest of
 * len bytes to out (16, 20 or 32 bytes) and its length to *outLen. 1, or 0
 * with the text in
 * err (e.g. "Digest Algorithm undefined"); out and *outLen are then
 * untouched. */
#define QLCRYPT_ORDINAL_SoftDigest 20
typedef int(QLCRYPT_CALL *SoftDigest_fn)(const unsigned char *data, int len, int digest, unsigned char *out,
                                         int *outLen, char *err);
QLCRYPT_FLAT int QLCRYPT_CALL SoftDigest(const unsigned char *data, int len, int digest, unsigned char *out,
                                         int *outLen, char *err);

/* SoftHmacMd5 and SoftHmacSha1 write the HMAC of the message text (without
 * its zero) under keyLen key bytes to out: 16 or 20 bytes, the count in
 * *outLen. No result: a failure stores a count of 0. */
#define QLCRYPT_ORDINAL_SoftHmacMd5 22
typedef void(QLCRYPT_CALL *SoftHmacMd5_fn)(const unsigned char *key, int keyLen, const char *msg, unsigned char *out,
                                           int *outLen);
QLCRYPT_FLAT void QLCRYPT_CALL SoftHmacMd5(const unsigned char *key, int keyLen, const char *msg,
                                           unsigned char *out, int *outLen);
#define QLCRYPT_ORDINAL_SoftHmacSha1 23
typedef void(QLCRYPT_CALL *SoftHmacSha1_fn)(const unsigned char *key, int keyLen, const char *msg,
                                            unsigned char *out, int *outLen);
QLCRYPT_FLAT void QLCRYPT_CALL SoftHmacSha1(const unsigned char *key, int keyLen, const char *msg,
                                            unsigned char *out, int *outLen);

/* SoftVerify checks a SHA-1 RSA signature (PKCS#1 v1.5) over the data with a
 * PKCS#1 RSAPublicKey DER. 1 holds; 0 with a reason in msg ("QLCR034" to
 * "QLCR037 ..." or the key loader's text); msg is untouched on 1.
 * A key that is no RSA key but an SM2 public key (the 65-byte point that
 * MyPublicKey gives for an SM2 certificate, or a SubjectPublicKeyInfo)
 * checks an SM2 signature over SM3 with the user identity
 * "1234567812345678": the DER of (r, s), 8 to 72 bytes ("QLCR036"
 * otherwise). */
#define QLCRYPT_ORDINAL_SoftVerify 39
typedef int(QLCRYPT_CALL *SoftVerify_fn)(const unsigned char *pub, int pubLen, const unsigned char *data,
                                         int dataLen, const unsigned char *sig, int sigLen, char *msg);
QLCRYPT_FLAT int QLCRYPT_CALL SoftVerify(const unsigned char *pub, int pubLen, const unsigned char *data,
                                         int dataLen, const unsigned char *sig, int sigLen, char *msg);

/* SoftDesEncrypt and SoftDesDecrypt are SoftEncrypt and SoftDecrypt with DES
 * and the first 8 of keyLen key bytes (fewer than 8: -1). */
#define QLCRYPT_ORDINAL_SoftDesEncrypt 41
typedef int(QLCRYPT_CALL *SoftDesEncrypt_fn)(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len);
QLCRYPT_FLAT int QLCRYPT_CALL SoftDesEncrypt(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len);
#define QLCRYPT_ORDINAL_SoftDesDecrypt 42
typedef int(QLCRYPT_CALL *SoftDesDecrypt_fn)(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len);
QLCRYPT_FLAT int QLCRYPT_CALL SoftDesDecrypt(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len);

#if !defined(_WIN32)
/* ExportByOrdinal is the resolver of an ELF module (generated from its export
 * definitions): the address of the flat function with that ordinal, null for
 * an ordinal not listed. procByOrdinal looks it up in a loaded module. */
QLCRYPT_EXTERN_C QLCRYPT_API void *ExportByOrdinal(unsigned ordinal);
#endif

#if defined(__cplusplus)
} /* extern "C" */
#endif
