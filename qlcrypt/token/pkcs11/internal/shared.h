// What the token library over PKCS#11 takes from the code the token
// libraries share (token/common), in its own namespace, as the software
// token takes it.
#pragma once

#include "qlcrypt/token/common/internal/backend.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/common/internal/wide_text.h"

namespace token::pkcs11 {

using namespace token::common;

}  // namespace token::pkcs11
