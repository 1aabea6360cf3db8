#include "testsupport/write_faults.h"

namespace testing_support {

// Windows has no per-process limit of file sizes.
std::optional<int> runWithFileSizeLimit(size_t, const std::function<int()> &) { return std::nullopt; }

// The move is written through (MOVEFILE_WRITE_THROUGH): no step of its own.
bool replaceSyncsFolder() { return false; }

}  // namespace testing_support
