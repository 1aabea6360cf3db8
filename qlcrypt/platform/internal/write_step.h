// The writers' side of the write-fault hook (platform/internal/write_faults.h).
#pragma once

#include <cstddef>
#include <string>

#include "qlcrypt/platform/internal/write_faults.h"

namespace platform {

// The hook's answer before a step of a write; true without a hook.
bool writeStepAllowed(WriteStep step, const std::string &path, size_t offset = 0,
                      size_t *length = nullptr);

}  // namespace platform
