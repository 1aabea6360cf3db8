// SM2 certificates: loaded whole, their signatures checked (SM2-with-SM3
// and mixed with RSA), linked in chains. Fixtures: testdata/README.md.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/platform/files.h"
#include "testsupport/flat_functions.h"

namespace {

using testing_support::flat;

std::string fixture(const std::string &name) {
  std::string bytes;
  platform::readWholeFile(std::string(QLCRYPT_BINARY_DIR) + "/testdata/" + name, bytes);
  return bytes;
}

const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

class Sm2Certificate : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string *s : {&R, &SR, &SU, &SBR, &RBS}) ASSERT_FALSE(s->empty());
  }
  // RSA root, SM2 root, SM2 user of the SM2 root, SM2 user of the RSA root,
  // RSA user of the SM2 root.
  const std::string R = fixture("root.der"), SR = fixture("sm2_root.der"), SU = fixture("sm2_user.der"),
                    SBR = fixture("sm2_by_rsa.der"), RBS = fixture("rsa_by_sm2.der");
};

TEST_F(Sm2Certificate, LoadsWhole) {
  BCertificate user;
  ASSERT_EQ(user.Load(SU + "trailing"), static_cast<int>(SU.size()));
  EXPECT_EQ(user.PublicKey().Alg(), BKEY_ALG_SM2);
  EXPECT_EQ(user.PublicKey().Type(), BKEY_TYPE_PUBLIC);
  EXPECT_TRUE(user.PublicKey().IsValidate());
  const BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, fixture("sm2_user_key.der"));
  ASSERT_TRUE(priv.IsValidate());
  EXPECT_EQ(priv.CheckPair(user.PublicKey()), BKEY_TYPE_PRIVATE);
  struct Case {
    const char *field, *sub;
    std::string want;
  } cases[] = {
      {"version", "", "2"},
      {"serial", "", "21"},
      {"subject", "CN", "\xd5\xc5\xc8\xfd"},
      {"subject", "O", "\xb2\xe2\xca\xd4\xd2\xf8\xd0\xd0"},
      {"subject", "OU", "Payments"},
      {"issuer", "CN", "Test SM2 Root CA"},
      {"issuer", "O", "Test Bank"},
      {"beginDate", "", "20200131"},
      {"beginDate", "hour", "10"},
      {"endDate", "year", "2030"},
      {"publicKey", "", priv.GetPublicKeyData()},
      {"subjectKeyIdentifier", "",
       std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14", 20)},
      {"extensions", "policy", std::string("\x06\x0a\x2b\x06\x01\x04\x01\x83\xb2\x03\x01\x01", 12)},
      {"bankExtension", "", "6222000011112222333"},
  };
  for (const auto &c : cases) EXPECT_EQ(user.GetField(c.field, c.sub), c.want) << c.field << " " << c.sub;
  EXPECT_EQ(user.GetField("publicKey", "").size(), 65u);
  EXPECT_EQ(user.GetField("subject", ""), user.Subject().Dump());
  EXPECT_EQ(user.IsCA(), 0);
  EXPECT_FALSE(user.IsRoot());

  BCertificate root(SR);
  EXPECT_EQ(root.Length(), static_cast<int>(SR.size()));
  EXPECT_EQ(root.IsCA(), 1);
  EXPECT_EQ(root.PathLen(), 1);
  EXPECT_TRUE(root.IsRoot());
  EXPECT_EQ(root.Subject(), user.Issuer());
  // A P-256 certificate stays what it was: held without key and names.
  BCertificate ec;
  EXPECT_EQ(ec.Load(fixture("ec_self.der")), -1);
  EXPECT_TRUE(ec.IsValidate());
  EXPECT_FALSE(ec.PublicKey().IsValidate());
}

TEST_F(Sm2Certificate, SignatureChecks) {
  std::string tampered = SU;
  tampered[tampered.size() - 5] = static_cast<char>(tampered[tampered.size() - 5] ^ 1);  // in the signature
  struct Case {
    const std::string &cert, &issuer;
    bool holds;
    const char *what;
  } cases[] = {
      {SU, SR, true, "SM2 user by the SM2 root"},
      {SR, SR, true, "the SM2 root by itself"},
      {SBR, R, true, "SM2 user by the RSA root"},
      {RBS, SR, true, "RSA user by the SM2 root"},
      {tampered, SR, false, "a tampered SM2 signature"},
      {SU, R, false, "another issuer's name"},
      {SBR, SR, false, "SM2 root for the RSA root's user"},
      {RBS, R, false, "RSA root for the SM2 root's user"},
      {SU, SU, false, "the user by itself"},
  };
  for (const auto &c : cases) {
    const BCertificate cert(c.cert), issuer(c.issuer);
    EXPECT_EQ(cert.SignatureCheck(issuer), c.holds) << c.what;
    EXPECT_EQ(cert.SignatureCheck(c.issuer), c.holds) << c.what;
    // A copy loads on its own and checks the same.
    const BCertificate copy(cert);
    EXPECT_EQ(copy.SignatureCheck(issuer), c.holds) << c.what;
  }
}

TEST_F(Sm2Certificate, ChainsOfBothKinds) {
  using Links = std::vector<std::pair<int, int>>;
  auto links = [](const BCertChain &c) {
    Links out;
    for (int i = 0; i < c.Size(); ++i) out.emplace_back(c[i]->Parent(), c[i]->Role());
    return out;
  };
  BCertChain c(true);
  EXPECT_EQ(c.AddCert(SR), 1);
  EXPECT_EQ(c.AddCert(SU), 2);
  EXPECT_EQ(c.AddCert(RBS), 3);
  EXPECT_EQ(c.AddCert(R), 4);
  EXPECT_EQ(c.AddCert(SBR), 5);
  EXPECT_EQ(links(c), (Links{{0, 255}, {0, 0}, {0, 0}, {3, 255}, {3, 0}}));
  EXPECT_EQ(c.GetIndexBySubject(BCertificate(SU).Subject()), 1);

  // Users first: each finds its issuer when it arrives and marks it CA
  // (a root stays root).
  BCertChain d;
  d.AddCert(SU);
  d.AddCert(SBR);
  d.AddCert(R);
  d.AddCert(SR);
  EXPECT_EQ(links(d), (Links{{3, 0}, {2, 0}, {2, 255}, {3, 255}}));
}

// The key that a client reads from an SM2 certificate verifies what the
// certificate's key signed, through ordinal 39.
TEST_F(Sm2Certificate, ItsKeyVerifiesThroughSoftVerify) {
  const BCertificate user(SU);
  const std::string pub = user.GetField("publicKey", "");
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, fixture("sm2_user_key.der"));
  const std::string data = "payment order 0001";
  const std::string sig = SESign(&priv, data, BDIGEST_SM3);
  char msg[64] = "";
  EXPECT_EQ(flat().verify(u(pub), static_cast<int>(pub.size()), u(data), static_cast<int>(data.size()), u(sig),
                          static_cast<int>(sig.size()), msg),
            1)
      << msg;
  // The RSA root's key does not.
  const std::string rsa = BCertificate(R).GetField("publicKey", "");
  EXPECT_EQ(flat().verify(u(rsa), static_cast<int>(rsa.size()), u(data), static_cast<int>(data.size()), u(sig),
                          static_cast<int>(sig.size()), msg),
            0);
}

}  // namespace
