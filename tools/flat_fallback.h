/* Signatures of the flat functions, for builds whose exports/ has no C
   header of them yet. Same names as that header: Name_fn and
   QLCRYPT_ORDINAL_Name. */
#pragma once

#ifndef QLCRYPT_CALL
#define QLCRYPT_CALL
#endif

/* FLAT(Name) in tools/flat.h pastes Name into both QLCRYPT_ORDINAL_Name and Name_fn, so the two
   must be spelled alike: FLAT(TokenSign) casts the result of flatByOrdinal(25) to TokenSign_fn.
   The cast checks nothing, so a wrong number that is exported still compiles and calls another
   function through this signature. */
#define QLCRYPT_ORDINAL_TokenFreeBuffer 4
#define QLCRYPT_ORDINAL_TokenChangePin 6
#define QLCRYPT_ORDINAL_TokenRenewRequest 8
#define QLCRYPT_ORDINAL_TokenCertField 10
#define QLCRYPT_ORDINAL_TokenEnvelopeDecrypt 16
#define QLCRYPT_ORDINAL_SoftRc4 17
#define QLCRYPT_ORDINAL_TokenSignCert 18
#define QLCRYPT_ORDINAL_SoftDecrypt 19
#define QLCRYPT_ORDINAL_SoftDigest 20
#define QLCRYPT_ORDINAL_SoftEncrypt 21
#define QLCRYPT_ORDINAL_SoftHmacMd5 22
#define QLCRYPT_ORDINAL_SoftHmacSha1 23
#define QLCRYPT_ORDINAL_TokenSign 25
#define QLCRYPT_ORDINAL_TokenInstallCerts 36
#define QLCRYPT_ORDINAL_SoftVerify 39
#define QLCRYPT_ORDINAL_SoftDesEncrypt 41
#define QLCRYPT_ORDINAL_SoftDesDecrypt 42
#define QLCRYPT_ORDINAL_TokenEnvelopeEncrypt 44
#define QLCRYPT_ORDINAL_TokenType 47
#define QLCRYPT_ORDINAL_TokenSetLanguage 49
#define QLCRYPT_ORDINAL_TokenGetLanguage 50
#define QLCRYPT_ORDINAL_TokenNumber 51
#define QLCRYPT_ORDINAL_TokenFind 52
#define QLCRYPT_ORDINAL_TokenMd5Sign 53
#define QLCRYPT_ORDINAL_TokenSetFirstPin 54
#define QLCRYPT_ORDINAL_TokenState 55

/* QLCRYPT_CALL stands inside the parentheses so that the calling convention is part of the pointer
   type. LibraryBuffer's destructor calls this function when its pointer is not null. */
typedef void(QLCRYPT_CALL *TokenFreeBuffer_fn)(void *buffer);
typedef int(QLCRYPT_CALL *TokenChangePin_fn)(const char *oldPin, const char *newPin, char *error);
/* The double pointer out takes the address of memory that the library allocated; LibraryBuffer's
   out() and length() fit this pair of arguments. */
typedef int(QLCRYPT_CALL *TokenRenewRequest_fn)(const char *pin, unsigned char **out, int *outLen, char *error);
/* Here out is a single pointer: the bytes go into memory that the caller provides, so a
   LibraryBuffer does not fit. */
typedef void(QLCRYPT_CALL *TokenCertField_fn)(const unsigned char *cert, int certLen, const char *field,
                                              const char *subField, unsigned char *out, int *outLen);
typedef void(QLCRYPT_CALL *TokenEnvelopeDecrypt_fn)(const char *pin, const unsigned char *envelope,
                                                    int envelopeLen, unsigned char **out, int *outLen);
/* No output length comes back, so a LibraryBuffer keeps its initial -1 and its view() and bytes()
   stay empty, even with a pointer stored, unless the caller sets *length(). RC4 is a stream
   cipher, so its output is as long as the input. */
typedef void(QLCRYPT_CALL *SoftRc4_fn)(const unsigned char *in, int len, unsigned char **out, const char *key);
typedef void(QLCRYPT_CALL *TokenSignCert_fn)(unsigned char *out, int *outLen);
typedef int(QLCRYPT_CALL *SoftDecrypt_fn)(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len);
typedef int(QLCRYPT_CALL *SoftDigest_fn)(const unsigned char *data, int len, int digest, unsigned char *out,
                                         int *outLen, char *error);
typedef int(QLCRYPT_CALL *SoftEncrypt_fn)(const char *key, int alg, const unsigned char *in, unsigned char **out,
                                          int len);
/* The key has a length and may hold zero bytes; msg has none, so its end must be marked in the
   text itself. */
typedef void(QLCRYPT_CALL *SoftHmacMd5_fn)(const unsigned char *key, int keyLen, const char *msg,
                                           unsigned char *out, int *outLen);
typedef void(QLCRYPT_CALL *SoftHmacSha1_fn)(const unsigned char *key, int keyLen, const char *msg,
                                            unsigned char *out, int *outLen);
typedef int(QLCRYPT_CALL *TokenSign_fn)(const char *pin, const unsigned char *data, int len, unsigned char **out,
                                        int *outLen, char *error);
typedef int(QLCRYPT_CALL *TokenInstallCerts_fn)(const char *pin, const unsigned char *signCert, int signCertLen,
                                                const unsigned char *encCert, int encCertLen,
                                                const unsigned char *encKey, int encKeyLen, char *error);
/* Three pointer and length pairs of the same types follow each other, so the compiler does not
   notice when two pairs are swapped. */
typedef int(QLCRYPT_CALL *SoftVerify_fn)(const unsigned char *pub, int pubLen, const unsigned char *data,
                                         int dataLen, const unsigned char *sig, int sigLen, char *message);
typedef int(QLCRYPT_CALL *SoftDesEncrypt_fn)(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len);
typedef int(QLCRYPT_CALL *SoftDesDecrypt_fn)(const unsigned char *key, int keyLen, const unsigned char *in,
                                             unsigned char **out, int len);
typedef void(QLCRYPT_CALL *TokenEnvelopeEncrypt_fn)(const unsigned char *data, int len, const unsigned char *cert,
                                                    int certLen, unsigned char **out, int *outLen);
typedef int(QLCRYPT_CALL *TokenType_fn)(void);
typedef int(QLCRYPT_CALL *TokenSetLanguage_fn)(const char *code);
typedef void(QLCRYPT_CALL *TokenGetLanguage_fn)(char *out);
/* The first argument must still be passed, or the ones after it would shift. */
typedef int(QLCRYPT_CALL *TokenNumber_fn)(const void *ignored, unsigned char *out, int *outLen, char *error);
typedef int(QLCRYPT_CALL *TokenFind_fn)(void);
/* The parameters equal those of TokenSign, so only the ordinal, 53 against 25, tells the two
   apart. */
typedef int(QLCRYPT_CALL *TokenMd5Sign_fn)(const char *pin, const unsigned char *data, int len,
                                           unsigned char **out, int *outLen, char *error);
typedef int(QLCRYPT_CALL *TokenSetFirstPin_fn)(const char *newPin, char *error);
typedef int(QLCRYPT_CALL *TokenState_fn)(int check, char *error);
/* This one has no ordinal macro and is bound with flatByName, since flatByOrdinal refuses an
   ordinal that carries a name. certLen is a pointer here, unlike in TokenCertField. */
typedef void(QLCRYPT_CALL *MyPublicKey_fn)(unsigned char *out, int *outLen, const unsigned char *cert,
                                           int *certLen);
