// The token library: the ZRBSign_* functions of the token module (libtessel
// on Linux), linked through the import table. Text crosses the boundary as
// automation strings; every string handed back through an out-parameter is
// released by the caller with SysFreeString. 0 means success.
//
// The module keeps one session per ZRBSign_Init handle; the calls that take
// no handle act on the calling thread's most recently opened session.
#pragma once

#include <cstdint>

#include "platform/bstr.h"

#if defined(TESSEL_BUILD)
#if defined(_WIN32)
#define TESSEL_API __declspec(dllexport)
#else
#define TESSEL_API __attribute__((visibility("default")))
#endif
#else
#if defined(_WIN32)
#define TESSEL_API __declspec(dllimport)
#else
#define TESSEL_API
#endif
#endif

extern "C" {

using platform::BSTR;

TESSEL_API int32_t ZRBSign_Init(int32_t *handle);
TESSEL_API int32_t ZRBSign_Close(int32_t handle);
// PIN or empty text, then two empty texts. A null string counts as empty.
TESSEL_API int32_t ZRBSign_SelectToken(BSTR pin, BSTR reserved1, BSTR reserved2);
// Number of tokens present.
TESSEL_API int32_t ZRBSign_QuickFindToken();
TESSEL_API int32_t ZRBSign_GetLastError(BSTR *text);
TESSEL_API int32_t ZRBSign_GetTokenNo(BSTR *text);
TESSEL_API int32_t ZRBSign_GetTokenType(BSTR *text);
// selector 0: signing certificate, 1: encryption certificate (Base64 DER).
TESSEL_API int32_t ZRBSign_GetCurrentCert(BSTR *cert, int32_t selector);
TESSEL_API int32_t ZRBSign_CertGetField(BSTR cert, BSTR field, BSTR subField, BSTR *value);
TESSEL_API int32_t ZRBSign_Sign(BSTR data, BSTR *signature);
TESSEL_API int32_t ZRBSign_MD5Sign(BSTR text, BSTR *signature);
TESSEL_API int32_t ZRBSign_P7Encrypt(BSTR data, BSTR recipientCert, BSTR *envelope);
TESSEL_API int32_t ZRBSign_P7Decrypt(BSTR envelope, BSTR *data);
TESSEL_API int32_t ZRBSign_GenCertReq(BSTR c, BSTR o, BSTR ou, BSTR st, BSTR l, BSTR email, BSTR cn,
                                      int32_t reserved, BSTR *request);
TESSEL_API int32_t ZRBSign_AcceptCert(BSTR cert);
// kind "KEY": the encryption private key; "CERT": the encryption certificate.
TESSEL_API int32_t ZRBSign_AcceptEncryptCert(BSTR data, BSTR kind);
TESSEL_API int32_t ZRBSign_ChangePasswd(BSTR oldPin, BSTR newPin);
// code: address of a 100-byte zero-filled buffer ("chn", "eng" or "fan").
TESSEL_API int32_t ZRBSign_SetLang(char *code);

}  // extern "C"
