// Large data through the token entry points: results whole and byte for
// byte, in the caller's memory as in memory allocated for it, in the usual
// code pages; data the token's wide strings cannot carry refused before it
// is read; the wide Base64 forms the same as the way through the code page.
#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/exports/qlcrypt_flat.h"
#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/internal/wide_base64.h"
#include "qlcrypt/token/token_session.h"
#include "testsupport/any_token_fixture.h"

using namespace testing_support;

namespace {

std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return s;
}

// The token suite's fixture, over each token library.
template <typename Library>
class LargeTokenTest : public AnyTokenTest<Library> {};

#if TOKEN_TESTS_OVER_PKCS11
using Libraries = ::testing::Types<SoftToken, Pkcs11Token>;
#else
using Libraries = ::testing::Types<SoftToken>;
#endif

}  // namespace

TYPED_TEST_SUITE(LargeTokenTest, Libraries);

TYPED_TEST(LargeTokenTest, LargeDataComesBackWhole) {
  this->enrolled();
  const std::string cert = this->signCert();
  for (const char *cp : {"936", "65001", "950"}) {
    ScopedSetting page("CODEPAGE", std::string(cp));
    for (size_t n : {size_t{1}, size_t{6145}, (size_t{3} << 20) + 2}) {
      const std::string data = patterned(n);
      unsigned char *sig = nullptr;
      int sigLen = -1;
      char error[QLCRYPT_ERROR_BUFFER_SIZE] = "";
      ASSERT_EQ(1, flat().sign(kPin, u(data), static_cast<int>(n), &sig, &sigLen, error)) << error;
      EXPECT_TRUE(verifies(cert, EVP_sha1(), data, bytesOf(sig, sigLen))) << cp << " " << n;
      flat().freeBuffer(sig);

      unsigned char *env = nullptr;
      int envLen = -1;
      flat().envelopeEncrypt(u(data), static_cast<int>(n), nullptr, 0, &env, &envLen);
      ASSERT_NE(nullptr, env) << cp << " " << n;
      EXPECT_EQ(0, env[envLen]);
      const std::string envelope = bytesOf(env, envLen);
      flat().freeBuffer(env);

      unsigned char *plain = nullptr;
      int plainLen = -1;
      flat().envelopeDecrypt(kPin, u(envelope), envLen, &plain, &plainLen);
      ASSERT_NE(nullptr, plain) << cp << " " << n;
      EXPECT_EQ(0, plain[plainLen]);
      EXPECT_TRUE(data == bytesOf(plain, plainLen)) << cp << " " << n;
      flat().freeBuffer(plain);

      // Into the caller's own memory: the result and one zero byte, no more.
      std::vector<unsigned char> own(n + 8, 0xAA);
      plain = own.data();
      plainLen = -1;
      flat().envelopeDecrypt(kPin, u(envelope), envLen, &plain, &plainLen);
      ASSERT_EQ(static_cast<int>(n), plainLen);
      EXPECT_TRUE(data == bytesOf(own.data(), plainLen)) << cp << " " << n;
      EXPECT_EQ(0, own[n]);
      EXPECT_EQ(0xAA, own[n + 1]);
    }
  }
}

TYPED_TEST(LargeTokenTest, DataBeyondTheWideStringsIsRefusedBeforeItIsRead) {
  this->enrolled();
  // One byte behind a count over the limit: a call that read the data would
  // read far past it.
  const unsigned char one = 'x';
  const int over = QLCRYPT_TOKEN_MAX_BYTES + 1;
  unsigned char *out = nullptr;
  int len = -5;
  char error[QLCRYPT_ERROR_BUFFER_SIZE] = "";
  EXPECT_EQ(0, flat().sign(kPin, &one, over, &out, &len, error));
  EXPECT_NE(std::string::npos, std::string(error).find("1610612733")) << error;
  flat().envelopeEncrypt(&one, over, nullptr, 0, &out, &len);
  flat().envelopeDecrypt(kPin, &one, over, &out, &len);
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-5, len);
}

namespace {

struct Collected final : TokenSession::Result {
  std::string bytes;
  unsigned char *place(size_t room) override {
    bytes.assign(room, '\x5a');
    return reinterpret_cast<unsigned char *>(&bytes[0]);
  }
  void done(size_t length) override { bytes.resize(length); }
};

std::u16string unitsOf(platform::BSTR s) { return s ? std::u16string(s, platform::SysStringLen(s)) : u"<null>"; }

}  // namespace

// The wide Base64 forms give what the conversion through the code page gave:
// the same units out, the same bytes back from any text the library returns
// (a zero unit ends it; units above ASCII go through the code page).
TEST(WideBase64, SameAsThroughTheCodePage) {
  const std::string raw = patterned(700);
  const std::string text = Base64::Encode(raw);
  std::vector<std::u16string> returned;
  for (size_t pos = 0; pos < 40; pos += 3)
    for (char16_t unit : {u'\0', u'\u4e2d', u'\uff21', u'\u0141', u'=', u'\u00c1'}) {
      std::u16string t(text.begin(), text.end());
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(pos * 7 % t.size()), unit);
      returned.push_back(t);
    }
  returned.push_back(u"");
  for (const char *cp : {"936", "65001", "950"}) {
    ScopedSetting page("CODEPAGE", std::string(cp));
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{700}}) {
      platform::BSTR want = TokenSession::toWide(Base64::Encode(raw.substr(0, n)));
      platform::BSTR got = token::base64Wide(std::string_view(raw).substr(0, n));
      EXPECT_EQ(unitsOf(want), unitsOf(got)) << cp << " " << n;
      platform::SysFreeString(want);
      platform::SysFreeString(got);
    }
    for (const std::u16string &t : returned) {
      platform::BSTR s = t.empty() ? nullptr : platform::SysAllocStringLen(t.data(), static_cast<unsigned>(t.size()));
      std::unique_ptr<char[]> narrow(TokenSession::fromWide(s));
      Collected c;
      token::bytesOfWide(s, c);
      EXPECT_EQ(narrow ? Base64::Decode(narrow.get()) : std::string(), c.bytes) << cp;
      platform::SysFreeString(s);
    }
  }
}
