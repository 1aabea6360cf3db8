// What the software token takes from the code the token libraries share
// (token/common), in its own namespace; the token library over PKCS#11
// takes it the same way.
#pragma once

#include "qlcrypt/token/common/internal/backend.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/common/internal/wide_text.h"

namespace tessel {

using namespace token::common;

}  // namespace tessel
