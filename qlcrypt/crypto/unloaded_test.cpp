// Objects whose load failed, or that never loaded anything, used as if they
// held something: every operation refuses in the form its class gives for
// failures (-1, an empty string, false, null, BException with its text) and
// nothing runs on an empty or stale OpenSSL object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/crypto/asn_name.h"
#include "qlcrypt/crypto/cert_chain.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/platform/files.h"
#include "testsupport/crypto_helpers.h"

namespace {

using testing_support::messageOf;
using testing_support::rsaPair;

std::string fixture(const std::string &name) {
  std::string bytes;
  platform::readWholeFile(std::string(QLCRYPT_BINARY_DIR) + "/testdata/" + name, bytes);
  return bytes;
}

// A key object made by make, or the object left behind when make raised.
std::unique_ptr<BKey> keyAfter(const std::function<void(BKey &)> &make) {
  auto key = std::make_unique<BKey>();
  try {
    make(*key);
  } catch (const BException &) {
  }
  return key;
}

TEST(Unloaded, KeysRefuseEveryOperation) {
  const auto &kp = rsaPair(1024);
  struct Case {
    const char *what;
    std::unique_ptr<BKey> key;
  };
  std::vector<Case> cases;
  cases.push_back({"default", std::make_unique<BKey>()});
  cases.push_back({"empty DER", std::make_unique<BKey>(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, "")});
  cases.push_back({"one byte", std::make_unique<BKey>(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, "x")});
  cases.push_back({"RSA garbage", keyAfter([](BKey &k) { k.Load("garbage!", 0, BKEY_ALG_RSA, BKEY_TYPE_PUBLIC); })});
  cases.push_back({"RSA private over a public key", keyAfter([&](BKey &k) {
                     k.Load(kp.priv, 0, BKEY_ALG_RSA, BKEY_TYPE_PRIVATE);
                     k.Load(kp.pub, 0, BKEY_ALG_RSA, BKEY_TYPE_PRIVATE);
                   })});
  cases.push_back({"SM2 off the curve",
                   keyAfter([](BKey &k) { k.Load("\x04" + std::string(64, '\x01'), 0, BKEY_ALG_SM2, BKEY_TYPE_PUBLIC); })});
  cases.push_back({"SM2 scalar zero",
                   keyAfter([](BKey &k) { k.Load(std::string(32, '\0'), 0, BKEY_ALG_SM2, BKEY_TYPE_PRIVATE); })});
  cases.push_back({"0x10A", keyAfter([&](BKey &k) { k.Load(kp.pub, 0, BKEY_ALG_NONE, BKEY_TYPE_PUBLIC); })});
  cases.push_back({"removed", keyAfter([&](BKey &k) {
                     k.Load(kp.priv, 0, BKEY_ALG_RSA, BKEY_TYPE_PRIVATE);
                     k.Remove();
                   })});
  const BKey realPub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
  for (auto &c : cases) {
    BKey *k = c.key.get();
    EXPECT_FALSE(k->IsValidate()) << c.what;
    EXPECT_EQ(k->Data(), nullptr) << c.what;
    EXPECT_EQ(k->Key(), nullptr) << c.what;
    EXPECT_EQ(k->Length(), 0) << c.what;
    EXPECT_EQ(k->GetPublicKeyData(), "") << c.what;
    EXPECT_EQ(k->CheckPair(realPub), 0) << c.what;
    EXPECT_EQ(realPub.CheckPair(*k), 0) << c.what;
    EXPECT_EQ(messageOf([&] { k->Dump(); }), "key is not validate for dump") << c.what;
    std::string out = "unchanged";
    EXPECT_EQ(SEEncrypt(k, "data", out), -1) << c.what;
    EXPECT_EQ(SEDecrypt(k, std::string(128, 'x'), out), -1) << c.what;
    EXPECT_EQ(out, "unchanged") << c.what;
    for (int digest : {BDIGEST_SHA1, BDIGEST_SM3}) {
      EXPECT_EQ(SESign(k, "data", digest), "") << c.what;
      unsigned char sig[512];
      int len = -7;
      EXPECT_EQ(SESign(k, reinterpret_cast<const unsigned char *>("data"), 4, sig, &len, sizeof sig, digest), -1)
          << c.what;
      EXPECT_EQ(len, -7) << c.what;
      EXPECT_FALSE(SEVerify(k, "data", std::string(128, 's'), digest)) << c.what;
    }
    EXPECT_EQ(SESM2Sign(k, "data"), "") << c.what;
    EXPECT_FALSE(SESM2Verify(k, "data", std::string(70, 's'))) << c.what;
    // A copy holds nothing either; assignment from it refuses.
    BKey copy(*k);
    EXPECT_FALSE(copy.IsValidate()) << c.what;
    BKey target(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
    EXPECT_EQ(messageOf([&] { target = *k; }), "key is not validate for dump") << c.what;
  }
}

TEST(Unloaded, CertificatesAnswerEmpty) {
  const std::string root = fixture("root.der");
  ASSERT_FALSE(root.empty());
  struct Case {
    const char *what;
    std::unique_ptr<BCertificate> cert;
  };
  std::vector<Case> cases;
  cases.push_back({"default", std::make_unique<BCertificate>()});
  cases.push_back({"garbage", std::make_unique<BCertificate>(std::string("garbage"))});
  cases.push_back({"too big", std::make_unique<BCertificate>(fixture("big.der"))});
  cases.push_back({"cut short", std::make_unique<BCertificate>(root.substr(0, root.size() / 2))});
  cases.push_back({"null bytes", std::make_unique<BCertificate>(nullptr, 10)});
  auto removed = std::make_unique<BCertificate>(root);
  removed->Remove();
  cases.push_back({"removed", std::move(removed)});
  auto reloaded = std::make_unique<BCertificate>(root);
  EXPECT_EQ(reloaded->Load("garbage"), -1);
  cases.push_back({"reloaded with garbage", std::move(reloaded)});
  const BCertificate good(root);
  for (auto &c : cases) {
    const BCertificate &x = *c.cert;
    EXPECT_FALSE(x.IsValidate()) << c.what;
    EXPECT_EQ(x.Data(), nullptr) << c.what;
    EXPECT_EQ(x.Length(), 0) << c.what;
    EXPECT_EQ(x.Dump(), "") << c.what;
    for (const char *field : {"version", "serial", "serialNumber", "beginDate", "endDate", "subject", "issuer",
                              "bankExtension", "publicKey", "extensions", "subjectKeyIdentifier"})
      EXPECT_EQ(x.GetField(field, field[0] == 'e' ? "policy" : ""), "") << c.what << " " << field;
    EXPECT_EQ(x.GetField("subject", "CN"), "") << c.what;
    EXPECT_EQ(x.IsCA(), -1) << c.what;
    EXPECT_EQ(x.PathLen(), -1) << c.what;
    EXPECT_FALSE(x.IsRoot()) << c.what;
    EXPECT_FALSE(x.Validate("a", "b", "c")) << c.what;
    EXPECT_FALSE(x.PublicKey().IsValidate()) << c.what;
    EXPECT_FALSE(x.Subject().IsValidate()) << c.what;
    EXPECT_FALSE(x.Issuer().IsValidate()) << c.what;
    EXPECT_FALSE(x.SignatureCheck(good)) << c.what;
    EXPECT_FALSE(good.SignatureCheck(x)) << c.what;
    EXPECT_FALSE(x.SignatureCheck(x)) << c.what;
    EXPECT_FALSE(good.SignatureCheck(x.Dump())) << c.what;
    EXPECT_FALSE(BCertificate(x).IsValidate()) << c.what;
    BCertificate target(root);
    target = x;
    EXPECT_FALSE(target.IsValidate()) << c.what;
    EXPECT_NE(x, good) << c.what;
  }
}

TEST(Unloaded, NamesAnswerEmpty) {
  struct Case {
    const char *what;
    std::unique_ptr<BASNName> name;
  };
  std::vector<Case> cases;
  cases.push_back({"default", std::make_unique<BASNName>()});
  cases.push_back({"garbage", std::make_unique<BASNName>(std::string("garbage"), false)});
  cases.push_back({"empty DER", std::make_unique<BASNName>(std::string(), true)});
  auto reloaded = std::make_unique<BASNName>(BCertificate(fixture("root.der")).Subject());
  EXPECT_EQ(reloaded->Load("\x30\x05"), -1);
  cases.push_back({"reloaded with garbage", std::move(reloaded)});
  const BASNName held = BCertificate(fixture("root.der")).Subject();
  ASSERT_TRUE(held.IsValidate());
  for (auto &c : cases) {
    const BASNName &n = *c.name;
    EXPECT_FALSE(n.IsValidate()) << c.what;
    EXPECT_EQ(n.Size(), 0) << c.what;
    EXPECT_EQ(n.Dump(), "") << c.what;
    EXPECT_EQ(n.GetField("CN"), "") << c.what;
    int position = 0;
    EXPECT_EQ(n.GetFieldEx("CN", position), "") << c.what;
    EXPECT_EQ(position, -1) << c.what;
    std::string key = "k", value = "v";
    EXPECT_EQ(n.GetObjectField(key, value, -1), -1) << c.what;
    EXPECT_EQ(key + value, "kv") << c.what;
    EXPECT_FALSE(n == held) << c.what;
    EXPECT_TRUE(n == BASNName()) << c.what;
    BASNName copy(held);
    copy = n;
    EXPECT_FALSE(copy.IsValidate()) << c.what;
  }
}

TEST(Unloaded, ChainsTakeNoCertificateThatDidNotLoad) {
  const std::string root = fixture("root.der"), inter = fixture("inter.der");
  for (const std::string &bad : {std::string(), std::string("garbage"), fixture("big.der"), fixture("ec_self.der"),
                                 root.substr(0, root.size() - 1)}) {
    BCertChain chain;
    ASSERT_EQ(chain.AddCert(root), 1);
    EXPECT_EQ(chain.AddCert(bad), -1) << bad.size();
    EXPECT_EQ(chain.PushCert(bad), -1) << bad.size();
    EXPECT_EQ(chain.Size(), 1) << bad.size();
    EXPECT_EQ(chain.AddCert(inter), 2) << bad.size();
    EXPECT_EQ(chain[1]->Parent(), 0) << bad.size();
    EXPECT_TRUE(chain.VerifyPath(1).empty()) << bad.size();
  }
  // A node copied in as it is (AddNode checks nothing), holding nothing: no
  // certificate to hand out, found by no lookup, and its path is a fault.
  BCertChain chain;
  chain.AddCert(root);
  EXPECT_EQ(chain.AddNode(BCertNode("garbage")), 2);
  EXPECT_EQ(chain[1], nullptr);
  EXPECT_EQ(chain.GetCertBySubject(BASNName()), nullptr);
  EXPECT_EQ(chain.GetIndexByIssuer(BASNName()), -1);
  ASSERT_EQ(chain.VerifyPath(1).size(), 1u);
  EXPECT_EQ(chain.VerifyPath(1)[0].index, 1);
  EXPECT_TRUE(chain.Dump() == root);
}

}  // namespace
