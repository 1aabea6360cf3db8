// The token library that the TOKEN_LIBRARY setting names, loaded through the
// platform seam on first use and kept until the library is unloaded. A bare
// file name is found through the loader's search path, which includes the
// folder libqlcrypt was installed in.
#pragma once

#include <string>

#include "qlcrypt/exports/zrbsign.h"

struct TokenLibrary {
  ZRBSign_Init_fn Init;
  ZRBSign_Close_fn Close;
  ZRBSign_SelectToken_fn SelectToken;
  ZRBSign_QuickFindToken_fn QuickFindToken;
  ZRBSign_GetLastError_fn GetLastError;
  ZRBSign_GetTokenNo_fn GetTokenNo;
  ZRBSign_GetTokenType_fn GetTokenType;
  ZRBSign_GetCurrentCert_fn GetCurrentCert;
  ZRBSign_CertGetField_fn CertGetField;
  ZRBSign_Sign_fn Sign;
  ZRBSign_MD5Sign_fn MD5Sign;
  ZRBSign_P7Encrypt_fn P7Encrypt;
  ZRBSign_P7Decrypt_fn P7Decrypt;
  ZRBSign_GenCertReq_fn GenCertReq;
  ZRBSign_AcceptCert_fn AcceptCert;
  ZRBSign_AcceptEncryptCert_fn AcceptEncryptCert;
  ZRBSign_ChangePasswd_fn ChangePasswd;
  ZRBSign_SetLang_fn SetLang;
};

// The library of the current setting with every function found; null (and
// the loader's text in *error) when it cannot be loaded or lacks a function.
const TokenLibrary *tokenLibrary(std::string *error = nullptr);
