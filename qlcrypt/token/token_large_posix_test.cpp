// The envelope functions when memory runs out on the way (a child process
// whose address space is limited), which have no text to tell it with: they
// store nothing, and work again once there is memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/emulator.h"
#include "testsupport/sanitizer.h"
#include "testsupport/token_fixture.h"

using namespace testing_support;

TEST_F(TokenTest, LackOfMemoryLeavesTheEnvelopeOutputsAlone) {
#if defined(QLCRYPT_TEST_UNDER_ASAN)
  GTEST_SKIP() << "address space limits do not work with the sanitizers";
#else
  if (underEmulator()) GTEST_SKIP() << "the emulator does not apply address space limits to the emulated program";
  enrolledToken();
  const int code = runInChild([&] {
    const std::string data(32u << 20, 'd');
    unsigned char *env = nullptr;
    int envLen = -1;
    flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, 0, &env, &envLen);
    if (!env) return 10;
    unsigned long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    struct rlimit old {};
    if (pages == 0 || getrlimit(RLIMIT_AS, &old) != 0) return 11;
    // Room for less than half the wide string of the data's Base64.
    struct rlimit lim = {pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + data.size(), old.rlim_max};
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 12;
    unsigned char *out = nullptr;
    int len = -5;
    flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, 0, &out, &len);
    if (out || len != -5) return 1;
    flat().envelopeDecrypt(kPin, env, envLen, &out, &len);
    if (out || len != -5) return 2;
    if (setrlimit(RLIMIT_AS, &old) != 0) return 13;
    flat().envelopeDecrypt(kPin, env, envLen, &out, &len);
    const bool back = out && len == static_cast<int>(data.size()) && bytesOf(out, len) == data;
    flat().freeBuffer(out);
    flat().freeBuffer(env);
    return back ? 0 : 3;
  });
  EXPECT_EQ(0, code);
#endif
}
