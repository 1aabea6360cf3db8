// What the software token takes from the code it shares with the token
// library over PKCS#11 (token/common): texts, automation strings and the
// OpenSSL helpers, under the software token's own namespace.
#pragma once

#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/common/internal/wide_text.h"

namespace tessel {

using namespace token::common;

}  // namespace tessel
