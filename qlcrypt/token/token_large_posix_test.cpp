// Large data when memory runs out on the way (a child process whose address
// space is limited): the call fails as a whole, stores nothing, and the
// token works again once there is memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/emulator.h"
#include "testsupport/token_fixture.h"

using namespace testing_support;

TEST_F(TokenTest, LackOfMemoryFailsLargeCallsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits do not work with the sanitizers";
#else
  if (underEmulator()) GTEST_SKIP() << "the emulator does not apply address space limits to the emulated program";
  enrolledToken();
  const int code = runInChild([&] {
    const std::string data(32u << 20, 'd');
    unsigned long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    struct rlimit old {};
    if (pages == 0 || getrlimit(RLIMIT_AS, &old) != 0) return 10;
    // Room for half the wide string of the data's Base64.
    struct rlimit lim = {pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + data.size(), old.rlim_max};
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 11;
    unsigned char *out = nullptr;
    int len = -5;
    char error[256] = "";
    if (flat().sign(kPin, u(data), static_cast<int>(data.size()), &out, &len, error) != 0) return 1;
    if (!error[0]) return 2;
    flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, 0, &out, &len);
    if (out || len != -5) return 3;
    if (setrlimit(RLIMIT_AS, &old) != 0) return 12;
    if (flat().sign(kPin, u(data), static_cast<int>(data.size()), &out, &len, error) != 1 || len <= 0) return 4;
    flat().freeBuffer(out);
    return 0;
  });
  EXPECT_EQ(0, code);
#endif
}
