// A process that used more than one PKCS#11 module ends cleanly: each module
// is finalised while it still works, the last one initialised first.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport/any_token_fixture.h"
#include "testsupport/self_process.h"

#if TOKEN_TESTS_OVER_PKCS11

using namespace testing_support;

namespace {

const char kTrustModule[] = "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-trust.so";

}  // namespace

// p11-kit's trust module first, SoftHSM second: SoftHSM's own exit handlers
// come after the first module's load, so a finaliser made then would call
// into SoftHSM after it was torn down. The heap is filled with junk on free
// (MALLOC_PERTURB_) so that a use of freed memory shows every time.
TEST(Pkcs11Exit, ProcessThatSwitchedModulesEndsCleanly) {
  if (!std::filesystem::exists(kTrustModule)) GTEST_SKIP() << "no " << kTrustModule;
  if (childRole() == "switch") {
    {
      ScopedSetting module("TOKEN_MODULE", std::string(kTrustModule));
      EXPECT_EQ(0, flat().find());
    }
    ScopedSetting module("TOKEN_MODULE", std::string(SOFTHSM2_MODULE_FILE));
    EXPECT_EQ(0, flat().find());
    return;  // the process ends with the test, running its exit handlers
  }
  TempDir dir;
  std::filesystem::create_directories(dir.file("softhsm"));
  std::FILE *f = std::fopen(dir.file("softhsm2.conf").c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fprintf(f, "directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n",
               dir.file("softhsm").c_str());
  std::fclose(f);
  ScopedEnv conf("SOFTHSM2_CONF", dir.file("softhsm2.conf"));
  ScopedEnv perturb("MALLOC_PERTURB_", "165");
  ScopedSetting library("TOKEN_LIBRARY", std::string(P11TOKEN_LIBRARY_FILE));
  SelfProcess child;
  ASSERT_TRUE(child.start("switch", dir.path()));
  EXPECT_EQ(0, child.wait());  // -1: ended by a signal
}

#endif
