// ELF: the ordinal resolver and modules without one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "qlcrypt/platform/module.h"
#include "testsupport/test_support.h"

namespace {

TEST(ElfOrdinals, TheResolverIsTheOnlyWayOut) {
  EXPECT_NE(dlsym(testing_support::library(), "ExportByOrdinal"), nullptr);
}

TEST(ElfOrdinals, ModuleWithoutResolverAnswersNull) {
  platform::ModuleHandle libc = platform::loadModule("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(platform::procByOrdinal(libc, 4), nullptr);
  platform::freeModule(libc);
}

}  // namespace
