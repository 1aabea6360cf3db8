// The seams through which the token tests look inside the token library
// over SKF. Only its testing build exports them (libskftoken-testing, see
// qlcrypt_token_library); the shipped library does not.
#pragma once

#include <cstddef>

#include "qlcrypt/token/skf/provision.h"

namespace token::skf {

// Sessions opened with ZRBSign_Init and not yet closed in this process.
SKFTOKEN_API size_t openSessions();

}  // namespace token::skf
