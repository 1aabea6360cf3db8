// TokenSession against the real software token.
#include "qlcrypt/token/token_session.h"

#include <memory>

#include "qlcrypt/platform/bstr.h"
#include "testsupport/token_fixture.h"

using namespace testing_support;

TEST(TokenSessionText, TokenTypeTexts) {
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {
      {"12", 12},  {"12ab", 12}, {"abc", 0},    {"", 0},         {"-7", -7},
      {"+3", 3},   {"0x1F", 31}, {"0X10", 16},  {"0x", 0},       {"010", 10},
      {" 5", 0},   {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const Case &c : cases) EXPECT_EQ(c.value, TokenSession::ParseTokenType(c.text)) << c.text;
}

TEST(TokenSessionText, WideConversions) {
  EXPECT_EQ(nullptr, TokenSession::toWide(static_cast<const char *>(nullptr)));
  EXPECT_EQ(nullptr, TokenSession::toWide(""));
  EXPECT_EQ(nullptr, TokenSession::fromWide(nullptr));
  platform::BSTR w = TokenSession::toWide("\xd6\xd0\xce\xc4 ok");  // GBK
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(std::u16string(u"中文 ok"), std::u16string(w, platform::SysStringLen(w)));
  std::unique_ptr<char[]> back(TokenSession::fromWide(w));
  EXPECT_STREQ("\xd6\xd0\xce\xc4 ok", back.get());
  platform::SysFreeString(w);
}

TEST_F(TokenTest, SessionOpensSelectsAndClosesOnce) {
  {
    TokenSession s;
    EXPECT_EQ(1, s.open);
    EXPECT_EQ(-2, s.Select("", "", ""));
    EXPECT_EQ(0, s.selected);
    std::string text;
    EXPECT_EQ(0, s.GetLastErrorText(text));
    EXPECT_EQ("\xce\xb4\xd5\xd2\xb5\xbd\xc1\xee\xc5\xc6", text);  // GBK "no token present"
    s.Close();
    EXPECT_EQ(0, s.open);
    s.Close();  // harmless
  }
  createToken();
  TokenSession s;
  ASSERT_EQ(0, s.Select("", "", ""));
  EXPECT_EQ(1, s.selected);
  std::string out = "stale";
  EXPECT_EQ(-1, s.GetCurrentCert(0, out));  // factory state: no certificate
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(s.currentCertificate.empty());
  out = "stale";
  EXPECT_EQ(-1, s.CertGetField("not a certificate", "subject", "CN", out));
  EXPECT_TRUE(out.empty());
  out = "stale";
  EXPECT_EQ(-1, s.Sign("data", out));  // no PIN given
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(1, s.GetTokenType());
  std::string number;
  EXPECT_EQ(0, s.GetTokenNo(number));
  EXPECT_EQ("1000200030004000", number);
  EXPECT_EQ(0, s.SetLang(std::string(300, 'e')));  // too long: cut, ignored by the token
}

TEST_F(TokenTest, SessionRenewalRequestCarriesTheSubject) {
  tessel::Subject subject = defaultSubject();
  subject.CN = "\xd5\xc5\xc8\xfd";  // GBK name
  subject.EMail = "pay@example.com";
  enrolledToken("1000200030004000", subject);
  TokenSession s;
  ASSERT_EQ(0, s.Select(kPin, "", ""));
  std::string cert, request;
  ASSERT_EQ(0, s.GetCurrentCert(0, cert));
  EXPECT_EQ(cert, s.currentCertificate);
  ASSERT_EQ(0, s.GenCertReq(request));
  const unsigned char *p = u(request);
  X509_REQ *r = d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size()));
  ASSERT_NE(nullptr, r);
  char o[64] = "", c[8] = "";
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(r), NID_organizationName, o, sizeof o);
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(r), NID_countryName, c, sizeof c);
  EXPECT_STREQ("Test Bank", o);
  EXPECT_STREQ("CN", c);
  // GBK bytes go through the certificate, the wide boundary and back unchanged.
  char cn[64] = "";
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(r), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ("\xd5\xc5\xc8\xfd", cn);
  char email[64] = "";
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(r), NID_pkcs9_emailAddress, email, sizeof email);
  EXPECT_STREQ("pay@example.com", email);
  X509_REQ_free(r);
}

// A text that gives no wide string (here: the code page setting became
// unusable after the PIN was verified) must fail the operation, not reach the
// token as empty input and come back as a result over nothing.
TEST_F(TokenTest, InputThatDoesNotConvertFailsTheOperation) {
  enrolledToken();
  TokenSession s;
  ASSERT_EQ(0, s.Select(kPin, "", ""));
  testing_support::ScopedSetting bad("CODEPAGE", "93x6");
  std::string out = "stale";
  EXPECT_EQ(-1, s.Sign("data", out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(-1, s.MD5Sign("data", out));
  EXPECT_EQ(-1, s.P7Decrypt("envelope", out));
  EXPECT_EQ(-1, s.P7Encrypt("data", "certificate", out));
  EXPECT_EQ(-2, s.AcceptEncryptCert("key", "KEY"));
}
