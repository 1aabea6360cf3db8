// The seams through which the token tests look inside the token library
// over PKCS#11. Only its testing build exports them (libp11token-testing,
// see qlcrypt_token_library); the shipped library does not.
#pragma once

#include <cstddef>

#include "qlcrypt/token/pkcs11/provision.h"

namespace token::pkcs11 {

// Sessions opened with ZRBSign_Init, and PKCS#11 sessions, not yet closed in
// this process (none between calls of the entry points).
P11TOKEN_API size_t openSessions();

// Tokens on which this process is logged in as the user (none between calls
// of the entry points).
P11TOKEN_API size_t loggedInTokens();

// Finalises the modules so that the next call initialises them again and
// sees tokens made meanwhile by another process. False while sessions are open.
P11TOKEN_API bool reloadModules();

}  // namespace token::pkcs11
