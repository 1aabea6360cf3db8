// The token library over SKF with SM2 containers of the software SKF
// module, through the flat functions bound by ordinal: signatures over
// SM3(Z || M) checked by OpenSSL, GM/T 0010 envelopes both ways, renewal and
// installation of an SM2 pair, lock-out, a key pulled out and put back, and
// a module that does not load.
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "qlcrypt/platform/internal/secret.h"
#include "testsupport/any_token_fixture.h"
#include "testsupport/emulator.h"
#include "testsupport/self_process.h"

using namespace testing_support;

namespace {

// Outcome of one signing call. The result is 1 on success; sig stays empty when the call hands
// back no buffer, so a test can look at error without checking a pointer.
struct Signed {
  int result;
  std::string sig, error;
};

Signed signWith(TokenSign_fn fn, const char *pin, const std::string &data) {
  unsigned char *out = nullptr;
  int len = -1;
  char error[256] = "";
  // The braces evaluate their parts from left to right, so fn has filled error before the last
  // part copies it into the string. Moving the call behind that copy would keep an empty text.
  Signed s{fn(pin, u(data), static_cast<int>(data.size()), &out, &len, error), std::string(), error};
  if (out) s.sig = bytesOf(out, len);
  flat().freeBuffer(out);
  return s;
}

// False also for a certificate that does not parse. The 16-character identity is hashed into Z
// with the public key, so it has to be the one the key signed with.
bool sm2Verifies(const std::string &certDer, const std::string &data, const std::string &sig) {
  Cert c = certOf(certDer);
  return c && crypto::sm2Verify(X509_get0_pubkey(c.get()), "1234567812345678", u(data), data.size(), u(sig),
                                sig.size());
}

std::string numberOf() {
  unsigned char buf[256] = "";
  int len = -1;
  char error[256] = "";
  EXPECT_EQ(1, flat().number(nullptr, buf, &len, error)) << error;
  return bytesOf(buf, len);
}

class SkfSm2Test : public TokenTest {
 protected:
  // dir_ comes from the base class and so exists before skf_ takes it. The destructor body runs
  // before the members go, so finish() still works with the folder in place and the setting at
  // sm2.
  SkfSm2Test() : skf_(dir_), alg_("TOKEN_KEY_ALG", "sm2") {}
  ~SkfSm2Test() override { skf_.finish(); }

  // Creates a key, sets its first PIN and then enrols with that PIN, in this order. EXPECT is used
  // because ASSERT would not compile in a function that returns a value.
  std::string enrolledKey(const std::string &number = "SKF0001") {
    skf_.newToken(number);
    char error[256] = "";
    EXPECT_EQ(1, flat().setFirstPin(kPin, error)) << error;
    std::string err;
    EXPECT_TRUE(skf_.enrol(number, kPin, ca(), defaultSubject(), 365, &err)) << err;
    return number;
  }

  SkfToken skf_;
  ScopedSetting alg_;
};

}  // namespace

TEST_F(SkfSm2Test, SignsSm3OfZAndTheMessageOnTheKey) {
  const std::string number = enrolledKey();
  EXPECT_EQ(1, flat().find());
  EXPECT_EQ(number, numberOf());
  const std::string cert = signCert();
  Cert c = certOf(cert);
  ASSERT_TRUE(c);
  EXPECT_TRUE(crypto::isSm2(X509_get0_pubkey(c.get())));

  // The count 30 is 13 + 1 + 16 bytes; without it the string would end at the zero byte and the
  // case would test only 13.
  const std::string data("payment order\0with a zero byte", 30);
  Signed s = signWith(flat().sign, kPin, data);
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(sm2Verifies(cert, data, s.sig));
  EXPECT_FALSE(sm2Verifies(cert, data.substr(1), s.sig));
  // MD5 is refused for an SM2 key, as the software token refuses it.
  Signed m = signWith(flat().md5Sign, kPin, data);
  EXPECT_NE(1, m.result);
  EXPECT_EQ(gbk(u"SM2签名密钥不能用于MD5签名"), m.error);

  // OpenSSL's tool verifies the DER (r, s) with the default identity.
  if (testing_support::windowsBuild()) return;
  FILE *f = std::fopen(dir_.file("pub.pem").c_str(), "w");
  PEM_write_PUBKEY(f, X509_get0_pubkey(c.get()));
  // Closing flushes the PEM to disk before the tool reads it; the two temporary streams below are
  // closed at the end of their own statements.
  std::fclose(f);
  std::ofstream(dir_.file("data"), std::ios::binary) << data;
  std::ofstream(dir_.file("sig"), std::ios::binary) << s.sig;
  // -rawin with -digest sm3 lets the tool hash the message itself, and distid puts the same
  // identity into Z.
  const std::string cmd = "openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey '" +
                          dir_.file("pub.pem") + "' -in '" + dir_.file("data") + "' -sigfile '" + dir_.file("sig") +
                          "' >/dev/null";
  EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
}

TEST_F(SkfSm2Test, Gm0010EnvelopesOpenInsideTheKey) {
  enrolledKey();
  const std::string data(5000, 'e');
  const std::string envelope = envelopeFor(data);
  ASSERT_FALSE(envelope.empty());
  EXPECT_EQ(data, opened(envelope));
  EXPECT_EQ("<nothing>", opened(envelope, "000000"));
  EXPECT_EQ("<nothing>", opened(envelope.substr(0, envelope.size() - 7)));
}

TEST_F(SkfSm2Test, RenewsAndInstallsAnSm2Pair) {
  enrolledKey();
  char error[256] = "";
  unsigned char *req = nullptr;
  int reqLen = -1;
  ASSERT_EQ(1, flat().renewRequest(kPin, &req, &reqLen, error)) << error;
  const std::string request = bytesOf(req, reqLen);
  flat().freeBuffer(req);
  // Until its certificate comes, the new key signs nothing under the old one.
  EXPECT_NE(1, signWith(flat().sign, kPin, "between").result);

  std::string newSign, newEnc, err;
  ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, request, 365, false, &newSign, &err)) << err;
  PKey encKey = newSm2Key();
  ASSERT_TRUE(tessel::provisionIssue(ca().keyDer, ca().certDer, sm2RequestFor(encKey.get(), "Enc"), 365, true, &newEnc,
                                     &err))
      << err;
  platform::Secret encDer(crypto::sm2PrivateDer(encKey.get()));
  ASSERT_EQ(1, flat().installCerts(kPin, u(newSign), static_cast<int>(newSign.size()), u(newEnc),
                                   static_cast<int>(newEnc.size()), encDer.bytes(), static_cast<int>(encDer.size()),
                                   error))
      << error;
  EXPECT_EQ(newSign, signCert());
  Signed s = signWith(flat().sign, kPin, "after renewal");
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(sm2Verifies(newSign, "after renewal", s.sig));
  EXPECT_EQ("renewed", opened(envelopeFor("renewed")));
}

TEST_F(SkfSm2Test, WrongPinsLockTheKeyAndPinChangeHolds) {
  enrolledKey();
  char error[256] = "";
  EXPECT_EQ(1, flat().changePin(kPin, "13579111", error)) << error;
  EXPECT_EQ(1, signWith(flat().sign, "13579111", "x").result);
  // First wrong PIN of ten: 9 tries left.
  EXPECT_EQ(gbk(u"口令错误，还可尝试9次"), signWith(flat().sign, kPin, "x").error);
  // Runs for left = 8 down to 1, eight more wrong PINs. With the one above that makes nine, so the
  // next wrong one is the tenth and locks the key; after that the correct PIN is refused too.
  for (int left = 8; left > 0; --left) signWith(flat().sign, "000000", "x");
  EXPECT_EQ(gbk(u"令牌已锁定：口令错误次数过多"), signWith(flat().sign, "000000", "x").error);
  EXPECT_EQ(gbk(u"令牌已锁定：口令错误次数过多"), signWith(flat().sign, "13579111", "x").error);
}

TEST_F(SkfSm2Test, APulledKeyIsNoTokenAndANewKeyServes) {
  enrolledKey("SKF0001");
  EXPECT_EQ(1, signWith(flat().sign, kPin, "x").result);
  ASSERT_TRUE(softSkf().removeKey(dir_.file("skf"), "reader-SKF0001"));
  EXPECT_EQ(0, flat().find());
  EXPECT_EQ(gbk(u"未找到令牌"), signWith(flat().sign, kPin, "x").error);
  enrolledKey("SKF0002");
  EXPECT_EQ("SKF0002", numberOf());
  Signed s = signWith(flat().sign, kPin, "again");
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(sm2Verifies(signCert(), "again", s.sig));
}

TEST_F(SkfSm2Test, AModuleThatDoesNotLoadIsNamed) {
  // Enrolling comes first, while the working module is still set, so that the failure below is due
  // to the module path.
  enrolledKey();
  const std::string missing = dir_.file("no-such-module.so");
  ScopedSetting module("SKF_MODULE", missing);
  Signed s = signWith(flat().sign, kPin, "x");
  EXPECT_NE(1, s.result);
  EXPECT_EQ(0u, s.error.find(gbk(u"令牌模块无法加载"))) << s.error;
  EXPECT_NE(std::string::npos, s.error.find("no-such-module.so")) << s.error;
}

// A module that lacks a function every use needs is refused with the
// functions named; one that lacks SM2 signing names it when asked to sign.
TEST_F(SkfSm2Test, AModuleLackingAFunctionNamesIt) {
  enrolledKey();
  {
    ScopedSetting module("SKF_MODULE", std::string(TESSEL_LIBRARY_FILE));  // a library with no SKF functions
    Signed s = signWith(flat().sign, kPin, "x");
    EXPECT_EQ(0u, s.error.find(gbk(u"令牌模块无法加载"))) << s.error;
    EXPECT_NE(std::string::npos, s.error.find("lacks SKF_EnumDev, SKF_ConnectDev")) << s.error;
  }
  {
    ScopedSetting module("SKF_MODULE", std::string(SKFSOFT_NO_ECC_SIGN_FILE));
    // Finding the key and reading its number do not need the signing function, so this module
    // serves until a signature is asked for.
    EXPECT_EQ(1, flat().find());
    EXPECT_EQ("SKF0001", numberOf());
    Signed s = signWith(flat().sign, kPin, "x");
    EXPECT_NE(1, s.result);
    EXPECT_NE(std::string::npos, s.error.find("SKF_ECCSignData")) << s.error;
  }
  // Both settings have gone out of scope, so the first module is back; the earlier refusals must
  // not stick.
  Signed s = signWith(flat().sign, kPin, "x");
  EXPECT_EQ(1, s.result) << s.error;
}

// A second process uses the same key through the library beside this one's
// open session: it signs, and its PIN change holds here.
TEST_F(SkfSm2Test, ASecondProcessSharesTheKey) {
  // The same test body runs in both processes. The child takes this branch and returns at its end,
  // otherwise it would enrol again and start a child of its own.
  if (childRole() == "other") {
    ScopedEnv store("SKFSOFT_DIR", childFolder() + "/skf");
    EXPECT_EQ(1, flat().find());
    EXPECT_EQ("SKF0001", numberOf());
    Signed s = signWith(flat().sign, kPin, "from the second process");
    ASSERT_EQ(1, s.result) << s.error;
    EXPECT_TRUE(sm2Verifies(signCert(), "from the second process", s.sig));
    char error[256] = "";
    EXPECT_EQ(1, flat().changePin(kPin, "24681012", error)) << error;
    return;
  }
  enrolledKey();
  // Signing before the child starts gives this process an open session, the state in which the
  // other's PIN change has to show.
  ASSERT_EQ(1, signWith(flat().sign, kPin, "before").result);
  SelfProcess other;
  ASSERT_TRUE(other.start("other", dir_.path()));
  EXPECT_EQ(0, other.wait());
  // The old PIN now counts as a first wrong try, 10 - 1 = 9 left, which shows that the change made
  // by the child reached this process.
  EXPECT_EQ(gbk(u"口令错误，还可尝试9次"), signWith(flat().sign, kPin, "after").error);
  Signed s = signWith(flat().sign, "24681012", "after");
  ASSERT_EQ(1, s.result) << s.error;
  EXPECT_TRUE(sm2Verifies(signCert(), "after", s.sig));
}
