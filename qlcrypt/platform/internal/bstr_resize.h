// For the text conversion that writes straight into a wide string (Linux):
// the string cut to its first len units, which it keeps, in place where the
// heap allows. Null when out of memory; s is then unchanged.
#pragma once

#include "qlcrypt/platform/bstr.h"

namespace platform {

BSTR shrinkString(BSTR s, unsigned int len);

}  // namespace platform
