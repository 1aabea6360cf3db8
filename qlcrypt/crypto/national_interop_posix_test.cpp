// SM2, SM3 and SM4 against OpenSSL's own command line, both ways: keys it
// makes, signatures and cipher texts it makes and checks, certificates of
// an SM2 CA it issues. The tool is a program of the Linux build machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "testsupport/crypto_helpers.h"
#include "testsupport/flat_functions.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::flat;
using testing_support::hex;
using testing_support::TempDir;

const char kDistId[] = "distid:1234567812345678";

class OpensslTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("openssl list -public-key-algorithms 2>/dev/null | grep -qi sm2") != 0)
      GTEST_SKIP() << "the openssl tool offers no SM2";
    // A key pair of the tool: the private key as SEC1 DER, the public one as
    // SubjectPublicKeyInfo DER.
    run("openssl genpkey -algorithm SM2 -out " + f("key.pem"));
    run("openssl ec -in " + f("key.pem") + " -outform DER -out " + f("key.der"));
    run("openssl pkey -in " + f("key.pem") + " -pubout -out " + f("pub.pem"));
    run("openssl pkey -in " + f("key.pem") + " -pubout -outform DER -out " + f("pub.der"));
    priv_.Load(read("key.der"), 0, BKEY_ALG_SM2, BKEY_TYPE_PRIVATE);
    pub_.Load(read("pub.der"), 0, BKEY_ALG_SM2, BKEY_TYPE_PUBLIC);
  }

  std::string f(const std::string &name) const { return "'" + dir_.file(name) + "'"; }
  void run(const std::string &cmd, int want = 0) const {
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()) == 0, want == 0) << cmd;
  }
  std::string read(const std::string &name) const {
    std::ifstream in(dir_.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string &name, const std::string &bytes) const {
    std::ofstream(dir_.file(name), std::ios::binary) << bytes;
  }

  TempDir dir_;
  BKey priv_, pub_;
};

TEST_F(OpensslTool, KeysOfTheTool) {
  ASSERT_TRUE(priv_.IsValidate());
  ASSERT_TRUE(pub_.IsValidate());
  EXPECT_EQ(priv_.CheckPair(pub_), BKEY_TYPE_PRIVATE);
  // Our SEC1 and point read back in the tool.
  write("ours.der", priv_.Dump());
  run("openssl ec -inform DER -in " + f("ours.der") + " -check -noout");
}

TEST_F(OpensslTool, SignaturesBothWays) {
  const std::string data = "payment order 0001: 1000.00 CNY";
  write("data", data);
  // Ours, checked by the tool; with another identity it does not hold.
  write("sig", SESign(&priv_, data, BDIGEST_SM3));
  const std::string verify = "openssl pkeyutl -verify -pubin -inkey " + f("pub.pem") +
                             " -rawin -digest sm3 -in " + f("data") + " -sigfile " + f("sig") + " -pkeyopt ";
  run(verify + kDistId);
  run(verify + "distid:ALICE123@YAHOO.COM", 1);
  write("sig2", SESM2Sign(&priv_, data, "ALICE123@YAHOO.COM"));
  run("openssl pkeyutl -verify -pubin -inkey " + f("pub.pem") + " -rawin -digest sm3 -in " + f("data") +
      " -sigfile " + f("sig2") + " -pkeyopt distid:ALICE123@YAHOO.COM");
  // The tool's, checked by us.
  run("openssl pkeyutl -sign -inkey " + f("key.pem") + " -rawin -digest sm3 -in " + f("data") + " -out " +
      f("tool.sig") + " -pkeyopt " + kDistId);
  EXPECT_TRUE(SEVerify(&pub_, data, read("tool.sig"), BDIGEST_SM3));
  EXPECT_FALSE(SEVerify(&pub_, data + ".", read("tool.sig"), BDIGEST_SM3));
}

TEST_F(OpensslTool, EncryptionBothWays) {
  const std::string plain = std::string("content key \x00\x01\x02\xff of an envelope", 32);
  std::string cipher, back;
  ASSERT_EQ(SEEncrypt(&pub_, plain, cipher), 0);
  write("cipher", cipher);
  run("openssl pkeyutl -decrypt -inkey " + f("key.pem") + " -in " + f("cipher") + " -out " + f("plain"));
  EXPECT_EQ(read("plain"), plain);
  write("plain2", plain);
  run("openssl pkeyutl -encrypt -pubin -inkey " + f("pub.pem") + " -in " + f("plain2") + " -out " + f("cipher2"));
  ASSERT_EQ(SEDecrypt(&priv_, read("cipher2"), back), 0);
  EXPECT_EQ(back, plain);
  // The tool refuses our truncated cipher text as we do.
  write("cut", cipher.substr(0, cipher.size() - 1));
  run("openssl pkeyutl -decrypt -inkey " + f("key.pem") + " -in " + f("cut") + " -out " + f("x"), 1);
  EXPECT_EQ(SEDecrypt(&priv_, cipher.substr(0, cipher.size() - 1), back), -1);
}

TEST_F(OpensslTool, Sm3AndSm4) {
  const std::string data(1000, 'd');
  write("data", data);
  run("openssl dgst -sm3 -binary -out " + f("sm3") + " " + f("data"));
  unsigned char md[32];
  int len = 0;
  char err[256] = "";
  ASSERT_EQ(flat().digest(reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()),
                          BDIGEST_SM3, md, &len, err),
            1);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(md), static_cast<size_t>(len))), hex(read("sm3")));
  run("openssl mac -digest SM3 -macopt key:k -binary -in " + f("data") + " -out " + f("hmac") + " HMAC");
  EXPECT_EQ(hex(SEHMAC_SM3("k", data)), hex(read("hmac")));
  // SM4-CBC with PKCS#7 padding from the IV setting, both ways.
  const std::string key = "0123456789abcdef";
  BSymKey sm4(BSYM_ALG_SM4, key);
  std::string cipher, back;
  ASSERT_EQ(SEEncrypt(&sm4, data, cipher, BSYM_MODE_CBC), 1);
  const std::string enc = "openssl enc -sm4-cbc -K " + hex(key) + " -iv " + hex("morning morning ");
  run(enc + " -in " + f("data") + " -out " + f("tool.enc"));
  EXPECT_EQ(hex(read("tool.enc")), hex(cipher));
  write("ours.enc", cipher);
  run(enc + " -d -in " + f("ours.enc") + " -out " + f("back"));
  EXPECT_EQ(read("back"), data);
}

// An SM2 CA and a user certificate issued by the tool, signed SM2-with-SM3
// under the default identity.
TEST_F(OpensslTool, CertificatesOfAnSm2Ca) {
  run("openssl req -new -x509 -key " + f("key.pem") + " -sm3 -sigopt " + kDistId +
      " -subj '/C=CN/O=Tool Bank/CN=Tool SM2 CA' -days 30 -addext basicConstraints=critical,CA:TRUE -outform DER"
      " -out " + f("ca.der"));
  run("openssl x509 -inform DER -in " + f("ca.der") + " -out " + f("ca.pem"));
  run("openssl genpkey -algorithm SM2 -out " + f("user.pem"));
  run("openssl req -new -key " + f("user.pem") + " -sm3 -sigopt " + kDistId + " -subj '/C=CN/CN=Tool User' -out " +
      f("user.csr"));
  const std::string issue = "openssl x509 -req -in " + f("user.csr") + " -CA " + f("ca.pem") + " -CAkey " +
                            f("key.pem") + " -CAcreateserial -days 30 -sm3 -vfyopt " + kDistId + " -outform DER";
  run(issue + " -sigopt " + kDistId + " -out " + f("user.der"));
  // The same, signed under another identity.
  run(issue + " -sigopt distid:ALICE123@YAHOO.COM -out " + f("alice.der"));

  const BCertificate ca(read("ca.der")), user(read("user.der")), alice(read("alice.der"));
  ASSERT_GT(ca.Length(), 0);
  ASSERT_GT(user.Length(), 0);
  ASSERT_GT(alice.Length(), 0);
  EXPECT_EQ(ca.PublicKey().Dump(), pub_.Dump());
  EXPECT_EQ(user.GetField("subject", "CN"), "Tool User");
  EXPECT_EQ(user.GetField("issuer", "CN"), "Tool SM2 CA");
  EXPECT_TRUE(ca.SignatureCheck(ca));
  EXPECT_TRUE(user.SignatureCheck(ca));
  EXPECT_FALSE(alice.SignatureCheck(ca)) << "signed under another identity";
  BCertChain chain(true);
  chain.AddCert(user.Dump());
  chain.AddCert(ca.Dump());
  EXPECT_EQ(chain[0]->Parent(), 1);
  EXPECT_TRUE(chain[1]->IsRoot());
}

}  // namespace
