// Envelopes and signatures that meet the end of memory, each in a child
// process whose address space is limited to what it holds and a little more:
// the token library and libqlcrypt's token functions either succeed or say
// that memory ran out, never that the envelope or the data is at fault.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/platform/bstr.h"
#include "testsupport/any_token_fixture.h"
#include "testsupport/child_process.h"
#include "testsupport/emulator.h"
#include "testsupport/sanitizer.h"

using namespace testing_support;

namespace {

const size_t kContent = 16u << 20;
// The room left above what the child holds, in contents: from too little to
// copy the input once to enough for the whole call.
const double kRoom[] = {0.5, 1, 1.5, 2, 2.5, 3, 4, 6, 12};

// The exit codes of a child.
enum Outcome { kDone = 0, kToldNoMemory = 1, kNoLimit = 2, kOtherFailure = 3 };

// Limits the address space to what is mapped now and extra bytes.
bool limitAddressSpace(size_t extra) {
  unsigned long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
  struct rlimit lim = {limit, limit};
  return pages != 0 && setrlimit(RLIMIT_AS, &lim) == 0;
}

class OutOfMemoryTest : public TokenTest {
 protected:
  void SetUp() override {
#if defined(QLCRYPT_TEST_UNDER_ASAN)
    GTEST_SKIP() << "address space limits do not work with the sanitizers";
#endif
    if (underEmulator()) GTEST_SKIP() << "the emulator does not apply address space limits to the emulated program";
  }

  // Runs body (giving an Outcome) in a child for each room of kRoom: each ends
  // done or told of the lack of memory, and the smallest room is too small.
  template <typename Body>
  void expectEachDoneOrToldNoMemory(Body body) {
    for (double room : kRoom) {
      const int outcome = runInChild([&] {
        return limitAddressSpace(static_cast<size_t>(room * kContent)) ? body() : int(kNoLimit);
      });
      EXPECT_TRUE(outcome == kDone || outcome == kToldNoMemory) << "room " << room << ": outcome " << outcome;
      if (room == kRoom[0]) {
        EXPECT_EQ(int(kToldNoMemory), outcome) << "memory should have run out";
      }
    }
  }
};

// The token library's own envelope opening: its text is "out of memory".
TEST_F(OutOfMemoryTest, TokenLibraryTellsOfIt) {
  enrolledToken();
  const std::string data(kContent, 'm');
  unsigned char *env = nullptr;
  int len = -1;
  flat().envelopeEncrypt(u(data), static_cast<int>(data.size()), nullptr, 0, &env, &len);
  ASSERT_NE(nullptr, env);
  const std::string b64 = Base64::Encode(bytesOf(env, len));
  flat().freeBuffer(env);
  const platform::BStr envelope(std::u16string(b64.begin(), b64.end())), pin(u"246810"), empty(u"");
  char eng[100] = "eng";
  ZRBSign_SetLang(eng);

  expectEachDoneOrToldNoMemory([&] {
    int32_t h = 0;
    ZRBSign_Init(&h);
    if (ZRBSign_SelectToken(pin.get(), empty.get(), empty.get()) != 0) return int(kOtherFailure);
    platform::BStr out, text;
    const int32_t r = ZRBSign_P7Decrypt(envelope.get(), out.out());
    ZRBSign_GetLastError(text.out());
    ZRBSign_Close(h);
    if (r == 0) return platform::SysStringLen(out.get()) == (kContent + 2) / 3 * 4 ? int(kDone) : int(kOtherFailure);
    const std::u16string t = text.str();
    if (t == u"out of memory") return int(kToldNoMemory);
    std::fprintf(stderr, "result %d, text %s\n", static_cast<int>(r), std::string(t.begin(), t.end()).c_str());
    return int(kOtherFailure);
  });
}

// libqlcrypt's signing: 0 with a text that says so, in GBK ("QLCR041
// 内存不足", or the token library's "内存不足").
TEST_F(OutOfMemoryTest, TokenFunctionsTellOfIt) {
  enrolledToken();
  const std::string data(kContent, 's'), noMemory = gbk(u"内存不足");
  expectEachDoneOrToldNoMemory([&] {
    unsigned char *out = nullptr;
    int len = -1;
    char error[256] = "";
    if (flat().sign(kPin, u(data), static_cast<int>(data.size()), &out, &len, error) == 1)
      return len == 128 ? int(kDone) : int(kOtherFailure);
    const std::string e = error;
    if (e.size() >= noMemory.size() && e.compare(e.size() - noMemory.size(), noMemory.size(), noMemory) == 0)
      return int(kToldNoMemory);
    std::fprintf(stderr, "error text: %s\n", error);
    return int(kOtherFailure);
  });
}

}  // namespace
