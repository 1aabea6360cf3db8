#include <gtest/gtest.h>

#include "testsupport/write_faults.h"

namespace testing_support {

void checkStoreFaults(const Store &) { GTEST_SKIP() << "the fault tests run their writers in forked children"; }

}  // namespace testing_support
