/* The token library interface: the ZRBSign_* functions that the token session
 * calls and that every token library implements (the software token, the one
 * over PKCS#11). C header; compiles as C and as C++. A token library includes
 * this and platform/compiler.h of its caller, nothing else.
 *
 * Conventions, for every function unless its comment says otherwise:
 *  - The result is 0 on success and any other value on failure.
 *  - Text crosses as automation strings (ZRBSign_BSTR: 16-bit units with a
 *    length prefix, the SysAllocString family). A null string counts as an
 *    empty one. Every string handed back through an out-parameter is new and
 *    the caller releases it with SysFreeString; on failure none is handed out.
 *  - Byte data (certificates, signatures, envelopes, requests) crosses as
 *    Base64 text without line breaks.
 *  - After a failure, ZRBSign_GetLastError gives its text, in the language of
 *    ZRBSign_SetLang; the caller asks right away, before any other call.
 *  - Sessions: ZRBSign_Init opens one and ZRBSign_Close closes it, exactly
 *    once per Init, on every path. The calls that take no handle act on the
 *    calling thread's most recently opened session that is still open.
 *    ZRBSign_SelectToken comes before any operation on the token. Different
 *    threads may use different sessions at once.
 *
 * Each function also has a pointer type ZRBSign_Xxx_fn for callers that bind
 * the library at run time.
 *
 * Widths: session handles, selectors and results are 32-bit integers on
 * every platform; an automation string's length prefix is 4 bytes before
 * its first unit also in a 64-bit process (SysStringLen). On 64-bit Windows
 * the functions have the one calling convention of the platform and are
 * exported under the same plain names. */
#pragma once

#include <stdint.h>

#include "qlcrypt/platform/compiler.h"

#if defined(__cplusplus)
/* a 16-bit unit of an automation string */
typedef char16_t ZRBSign_Char;
#else
#include <uchar.h>
/* a 16-bit unit of an automation string */
typedef char16_t ZRBSign_Char;
#endif
/* an automation string (length-prefixed 16-bit text) */
typedef ZRBSign_Char *ZRBSign_BSTR;

/* ZRBSIGN_BUILD is defined while a token library itself is compiled. */
#if defined(ZRBSIGN_BUILD)
/* marks the token library's exported functions */
#define ZRBSIGN_API QLCRYPT_DLL_EXPORT
#else
/* marks the token library's exported functions */
#define ZRBSIGN_API QLCRYPT_DLL_IMPORT
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* ZRBSign_Init opens a session and writes its handle (positive) to *handle;
 * the session becomes the calling thread's current one. 1 for a null handle. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_Init_fn)(int32_t *handle);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle);

/* ZRBSign_Close closes the session and forgets its PIN keys. 0 also for a
 * handle that is not open. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_Close_fn)(int32_t handle);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle);

/* ZRBSign_SelectToken selects the first token present. With a PIN, it is
 * checked (a wrong one counts towards the lock) and opens the key
 * operations; with an empty PIN only the reading operations are open. The
 * two reserved texts are empty. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_SelectToken_fn)(ZRBSign_BSTR pin, ZRBSign_BSTR reserved1,
                                                      ZRBSign_BSTR reserved2);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_SelectToken(ZRBSign_BSTR pin, ZRBSign_BSTR reserved1,
                                                     ZRBSign_BSTR reserved2);

/* ZRBSign_QuickFindToken needs no session and breaks the 0-means-success
 * rule: it returns the number of tokens present (0 for none or on failure). */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_QuickFindToken_fn)(void);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken(void);

/* ZRBSign_GetLastError writes the text of the last failure of the calling
 * thread's session (of the thread, when it has no session). */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_GetLastError_fn)(ZRBSign_BSTR *text);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_GetLastError(ZRBSign_BSTR *text);

/* ZRBSign_GetTokenNo writes the token number; ZRBSign_GetTokenType the token
 * type as decimal digits. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_GetTokenNo_fn)(ZRBSign_BSTR *text);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_GetTokenNo(ZRBSign_BSTR *text);
typedef int32_t(ZRBSIGN_CALL *ZRBSign_GetTokenType_fn)(ZRBSign_BSTR *text);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_GetTokenType(ZRBSign_BSTR *text);

/* ZRBSign_GetCurrentCert writes the signing (selector 0) or encryption
 * (selector 1) certificate, Base64 of its DER. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_GetCurrentCert_fn)(ZRBSign_BSTR *cert, int32_t selector);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_GetCurrentCert(ZRBSign_BSTR *cert, int32_t selector);

/* ZRBSign_CertGetField writes one field of a certificate (Base64 DER), named
 * by field and subField, as Base64 of the field's bytes. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_CertGetField_fn)(ZRBSign_BSTR cert, ZRBSign_BSTR field,
                                                       ZRBSign_BSTR subField, ZRBSign_BSTR *value);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_CertGetField(ZRBSign_BSTR cert, ZRBSign_BSTR field,
                                                      ZRBSign_BSTR subField, ZRBSign_BSTR *value);

/* ZRBSign_Sign signs Base64 data (SHA-1, PKCS#1 v1.5) with the signing key;
 * ZRBSign_MD5Sign signs a text (MD5). Both need a PIN-verified selection and
 * write the Base64 signature. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_Sign_fn)(ZRBSign_BSTR data, ZRBSign_BSTR *signature);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_Sign(ZRBSign_BSTR data, ZRBSign_BSTR *signature);
typedef int32_t(ZRBSIGN_CALL *ZRBSign_MD5Sign_fn)(ZRBSign_BSTR text, ZRBSign_BSTR *signature);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_MD5Sign(ZRBSign_BSTR text, ZRBSign_BSTR *signature);

/* ZRBSign_P7Encrypt writes a PKCS#7 envelope of Base64 data for a recipient
 * certificate (Base64 DER). ZRBSign_P7Decrypt opens an envelope with the
 * encryption key (PIN-verified selection) and writes the Base64 data. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_P7Encrypt_fn)(ZRBSign_BSTR data, ZRBSign_BSTR recipientCert,
                                                    ZRBSign_BSTR *envelope);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_P7Encrypt(ZRBSign_BSTR data, ZRBSign_BSTR recipientCert,
                                                   ZRBSign_BSTR *envelope);
typedef int32_t(ZRBSIGN_CALL *ZRBSign_P7Decrypt_fn)(ZRBSign_BSTR envelope, ZRBSign_BSTR *data);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_P7Decrypt(ZRBSign_BSTR envelope, ZRBSign_BSTR *data);

/* ZRBSign_GenCertReq makes a new signing key on the token, kept aside until
 * its certificate comes, and writes a PKCS#10 request (Base64 DER) for the
 * subject given by the seven texts; empty texts are left out. reserved is 0.
 * Needs a PIN-verified selection. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_GenCertReq_fn)(ZRBSign_BSTR c, ZRBSign_BSTR o, ZRBSign_BSTR ou,
                                                     ZRBSign_BSTR st, ZRBSign_BSTR l, ZRBSign_BSTR email,
                                                     ZRBSign_BSTR cn, int32_t reserved, ZRBSign_BSTR *request);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_GenCertReq(ZRBSign_BSTR c, ZRBSign_BSTR o, ZRBSign_BSTR ou,
                                                    ZRBSign_BSTR st, ZRBSign_BSTR l, ZRBSign_BSTR email,
                                                    ZRBSign_BSTR cn, int32_t reserved, ZRBSign_BSTR *request);

/* ZRBSign_AcceptCert stores a signing certificate (Base64 DER) that matches
 * the key of the last request or the current signing key. Needs a
 * PIN-verified selection. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_AcceptCert_fn)(ZRBSign_BSTR cert);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_AcceptCert(ZRBSign_BSTR cert);

/* ZRBSign_AcceptEncryptCert stores, for kind "KEY", the encryption private
 * key (Base64 DER) and, for kind "CERT", the encryption certificate (Base64
 * DER) that matches it; the key takes effect with its certificate. Needs a
 * PIN-verified selection. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_AcceptEncryptCert_fn)(ZRBSign_BSTR data, ZRBSign_BSTR kind);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_AcceptEncryptCert(ZRBSign_BSTR data, ZRBSign_BSTR kind);

/* ZRBSign_ChangePasswd changes the PIN of the selected token (a wrong old PIN
 * counts towards the lock). The session stays selected without a verified
 * PIN. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_ChangePasswd_fn)(ZRBSign_BSTR oldPin, ZRBSign_BSTR newPin);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_ChangePasswd(ZRBSign_BSTR oldPin, ZRBSign_BSTR newPin);

/* ZRBSign_SetLang sets the language of the texts for the whole process: code
 * is the address of a 100-byte zero-filled buffer holding "chn" (GBK
 * Chinese), "eng" or "fan" (Big5 Chinese). Always 0; the caller does not look
 * at the result. */
typedef int32_t(ZRBSIGN_CALL *ZRBSign_SetLang_fn)(char *code);
ZRBSIGN_API int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code);

#if defined(__cplusplus)
} /* extern "C" */
#endif
