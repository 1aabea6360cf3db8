// A renewal keeps the encryption pair it replaces: envelopes made for an
// earlier encryption certificate still open, on the software token and over
// PKCS#11 (SoftHSM), through the entry points bound by ordinal.
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/any_token_fixture.h"

using namespace testing_support;

namespace {

const char kNewPin[] = "135790";

class RenewalTest : public AnyTokenTest {
 protected:
  // A renewal as the bank makes it: the token's request, the signing
  // certificate for it, a new encryption key pair with its certificate, all
  // installed with TokenInstallCerts.
  void renew() {
    char error[256] = "";
    unsigned char *req = nullptr;
    int reqLen = -1;
    ASSERT_EQ(1, flat().renewRequest(kPin, &req, &reqLen, error)) << error;
    const std::string request = bytesOf(req, reqLen);
    flat().freeBuffer(req);
    std::string sign, enc, err;
    ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, request, 365, false, &sign, &err)) << err;
    PKey encKey = newRsaKey(1024);
    ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, requestFor(encKey.get()), 365, true, &enc, &err))
        << err;
    const std::string key = derOfKey(encKey.get());
    ASSERT_EQ(1, flat().installCerts(kPin, u(sign), static_cast<int>(sign.size()), u(enc), static_cast<int>(enc.size()),
                                     u(key), static_cast<int>(key.size()), error))
        << error;
  }

  std::string record() {
    std::ifstream f(tokenFile("1000200030004000", "token.dat"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_P(RenewalTest, EnvelopesForReplacedEncryptionCertificatesStillOpen) {
  const std::string number = enrolled();
  if (!pkcs11()) {
    EXPECT_EQ(std::string::npos, record().find("retired")) << "a record without them is as before";
  }
  std::vector<std::pair<std::string, std::string>> made;  // envelope, content
  auto make = [&](const std::string &content) {
    made.emplace_back(envelopeFor(content), content);
    ASSERT_FALSE(made.back().first.empty());
  };
  make("for the enrolment's pair");
  ASSERT_NO_FATAL_FAILURE(renew());
  if (!pkcs11()) {
    EXPECT_NE(std::string::npos, record().find("\nretiredEnc=1\n"));
  }
  make("after one renewal");
  ASSERT_NO_FATAL_FAILURE(renew());
  make("after two renewals");
  for (const auto &m : made) EXPECT_EQ(m.second, opened(m.first));

  // A new PIN opens them all (the software token re-wraps the kept keys).
  char error[256] = "";
  ASSERT_EQ(1, flat().changePin(kPin, kNewPin, error)) << error;
  for (const auto &m : made) EXPECT_EQ(m.second, opened(m.first, kNewPin));
  EXPECT_EQ("<nothing>", opened(made[0].first));
  ASSERT_EQ(1, flat().changePin(kNewPin, kPin, error)) << error;

  // A new enrolment replaces every pair: only its own envelopes open.
  std::string err;
  ASSERT_TRUE(enrol(number, defaultSubject(), 30, &err)) << err;
  for (const auto &m : made) EXPECT_EQ("<nothing>", opened(m.first));
  const std::string fresh = envelopeFor("after the new enrolment");
  EXPECT_EQ("after the new enrolment", opened(fresh));
  if (!pkcs11()) {
    EXPECT_EQ(std::string::npos, record().find("retired"));
  }

  // An envelope for a certificate the token never held still does not open.
  PKey outside = newRsaKey(1024);
  std::string cert;
  ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, requestFor(outside.get(), "Other"), 30, true, &cert,
                                     &err));
  const std::string theirs = envelopeFor("x", &cert);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ("<nothing>", opened(theirs));
}

#if TOKEN_TESTS_OVER_PKCS11
INSTANTIATE_TEST_SUITE_P(Library, RenewalTest, ::testing::Values("soft", "pkcs11"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });
#else
INSTANTIATE_TEST_SUITE_P(Library, RenewalTest, ::testing::Values("soft"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });
#endif

}  // namespace
