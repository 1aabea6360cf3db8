// The write-fault hook of the module's own copy of the file seam
// (platform/internal/write_faults.h), for the token store's fault tests.
#pragma once

#include "qlcrypt/platform/internal/write_faults.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace tessel {

TESSEL_API void setWriteFaultHook(platform::WriteFaultHook hook);

}  // namespace tessel
