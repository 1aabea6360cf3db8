// The SM2 keys are declared in qlcrypt/crypto/sm2_key.h; this name stays for
// the code that still includes it.
#pragma once

#include "qlcrypt/crypto/sm2_key.h"
