// The token library that the TOKEN_LIBRARY setting names, loaded through the
// platform seam on first use and kept until the library is unloaded. A bare
// file name is found through the loader's search path, which includes the
// folder libqlcrypt was installed in.
#pragma once

#include <string>

#include "qlcrypt/exports/zrbsign.h"

// The functions of a token library, by the names they are looked up under
// (ZRBSign_<name>): X(name) for each.
#define QLCRYPT_TOKEN_FUNCTIONS(X)                                                                         \
  X(Init) X(Close) X(SelectToken) X(QuickFindToken) X(GetLastError) X(GetTokenNo) X(GetTokenType)          \
  X(GetCurrentCert) X(CertGetField) X(Sign) X(MD5Sign) X(P7Encrypt) X(P7Decrypt) X(GenCertReq) X(AcceptCert) \
  X(AcceptEncryptCert) X(ChangePasswd) X(SetLang)

struct TokenLibrary {
#define QLCRYPT_TOKEN_MEMBER(name) ZRBSign_##name##_fn name;
  QLCRYPT_TOKEN_FUNCTIONS(QLCRYPT_TOKEN_MEMBER)
#undef QLCRYPT_TOKEN_MEMBER
};

// The names the library looks the functions up by, in the order above.
inline const char *const kTokenFunctionNames[] = {
#define QLCRYPT_TOKEN_NAME(name) "ZRBSign_" #name,
    QLCRYPT_TOKEN_FUNCTIONS(QLCRYPT_TOKEN_NAME)
#undef QLCRYPT_TOKEN_NAME
};

// The library of the current setting with every function found; null (and
// the loader's text in *error) when it cannot be loaded or lacks a function.
const TokenLibrary *tokenLibrary(std::string *error = nullptr);
