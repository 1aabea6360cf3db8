// Every token library of the build, as libqlcrypt uses it: loaded by its
// file name, with each ZRBSign_* function under the name the library looks
// up (on Windows, the plain name of a __stdcall function).
#include <string>

#include "qlcrypt/platform/module.h"
#include "qlcrypt/token/internal/loaded_token_library.h"
#include "testsupport/token_fixture.h"

using namespace testing_support;

namespace {

const char *const kTokenLibraries[] = {TOKEN_LIBRARY_FILES};

TEST(TokenLibraries, EveryFunctionBindsByTheNameTheLibraryLooksUp) {
  for (const char *file : kTokenLibraries) {
    std::string error;
    platform::ModuleHandle m = platform::loadModule(file, &error);
    ASSERT_NE(nullptr, m) << file << ": " << error;
    for (const char *name : kTokenFunctionNames) EXPECT_NE(nullptr, platform::procByName(m, name)) << file << ": " << name;
    platform::freeModule(m);
  }
}

// Named by TOKEN_LIBRARY, each library is loaded by libqlcrypt and answers
// with a text of its own (no token here; no module for the one over
// PKCS#11), never the text of a library that cannot be used.
TEST_F(TokenTest, EachLibraryAnswersThroughLibqlcrypt) {
  ScopedSetting module("TOKEN_MODULE", dir_.file("no-module"));
  for (const char *file : kTokenLibraries) {
    ScopedSetting library("TOKEN_LIBRARY", std::string(file));
    unsigned char out[64];
    int len = -1;
    char error[256] = "";
    EXPECT_EQ(0, flat().number(nullptr, out, &len, error)) << file;
    EXPECT_NE("", std::string(error)) << file;
    EXPECT_EQ(std::string::npos, std::string(error).find("QLCR040")) << file << ": " << error;
  }
}

}  // namespace
