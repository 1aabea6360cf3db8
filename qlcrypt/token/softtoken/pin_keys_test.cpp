// PIN derivation and key wrapping: a wrapped key opens only under the
// wrapping key of the right PIN, for the same token number, and only as it
// was sealed.
#include "qlcrypt/token/softtoken/internal/pin_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_support.h"

namespace {

using tessel::PinKeys;
using tessel::Secret;
using tessel::TokenRecord;

const char kNumber[] = "1000200030004000";

class PinKeysTest : public ::testing::Test {
 protected:
  testing_support::ScopedSetting iterations_{"TOKEN_PIN_ITERATIONS", "1000"};

  // A record protected by pin; kek receives its wrapping key.
  static TokenRecord recordFor(const std::string &pin, Secret &kek) {
    TokenRecord r;
    r.number = kNumber;
    EXPECT_TRUE(tessel::setPin(r, pin, kek));
    return r;
  }

  static Secret kekOf(const TokenRecord &r, const std::string &pin) {
    PinKeys keys;
    EXPECT_TRUE(tessel::derivePinKeys(pin, r.salt, r.iterations, keys));
    return keys.kek;
  }
};

TEST_F(PinKeysTest, OnlyTheRightPinMatchesAndOpens) {
  Secret kek;
  TokenRecord r = recordFor("246810", kek);
  PinKeys right, wrong;
  ASSERT_TRUE(tessel::derivePinKeys("246810", r.salt, r.iterations, right));
  ASSERT_TRUE(tessel::derivePinKeys("246811", r.salt, r.iterations, wrong));
  EXPECT_TRUE(tessel::verifierMatches(r, right));
  EXPECT_FALSE(tessel::verifierMatches(r, wrong));
  EXPECT_EQ(right.kek.str(), kek.str());
  EXPECT_EQ(r.verifier.find(kek.str()), std::string::npos) << "the record does not hold the wrapping key";

  const Secret plain(std::string("private key DER"));
  std::string wrapped;
  ASSERT_TRUE(tessel::wrapKey(kek, kNumber, plain, wrapped));
  EXPECT_EQ(wrapped.find(plain.str()), std::string::npos);
  Secret back;
  ASSERT_TRUE(tessel::unwrapKey(right.kek, kNumber, wrapped, back));
  EXPECT_EQ(back.str(), plain.str());
  back = Secret(std::string("stale"));
  EXPECT_FALSE(tessel::unwrapKey(wrong.kek, kNumber, wrapped, back));
  EXPECT_TRUE(back.empty()) << "a failed unwrap leaves nothing behind";
}

TEST_F(PinKeysTest, AlteredOrMisplacedWrappingsDoNotOpen) {
  Secret kek;
  TokenRecord r = recordFor("246810", kek);
  std::string wrapped;
  ASSERT_TRUE(tessel::wrapKey(kek, kNumber, Secret(std::string(64, 'k')), wrapped));
  auto flipped = [&](size_t at) {
    std::string w = wrapped;
    w[at] = static_cast<char>(w[at] ^ 0x01);
    return w;
  };
  struct Case {
    const char *what;
    Secret kek;
    std::string number;
    std::string wrapped;
  } cases[] = {
      {"other token number", kek, "1000200030004001", wrapped},
      {"no token number", kek, "", wrapped},
      {"altered IV", kek, kNumber, flipped(0)},
      {"altered cipher text", kek, kNumber, flipped(20)},
      {"altered tag", kek, kNumber, flipped(wrapped.size() - 1)},
      {"truncated", kek, kNumber, wrapped.substr(0, wrapped.size() - 1)},
      {"only IV and tag", kek, kNumber, wrapped.substr(0, 28)},
      {"wrapping key of the wrong size", Secret(kek.str().substr(0, 16)), kNumber, wrapped},
  };
  for (const Case &c : cases) {
    Secret out;
    EXPECT_FALSE(tessel::unwrapKey(c.kek, c.number, c.wrapped, out)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  Secret out;
  EXPECT_TRUE(tessel::unwrapKey(kek, kNumber, wrapped, out));
}

TEST_F(PinKeysTest, NewPinRewrapsEveryKey) {
  Secret oldKek;
  TokenRecord r = recordFor("246810", oldKek);
  ASSERT_TRUE(tessel::wrapKey(oldKek, kNumber, Secret(std::string("sign")), r.signKey));
  ASSERT_TRUE(tessel::wrapKey(oldKek, kNumber, Secret(std::string("pending")), r.pendingKey));
  for (const char *retired : {"retired 1", "retired 2"}) {
    r.retiredEnc.push_back({std::string(), "its certificate"});
    ASSERT_TRUE(tessel::wrapKey(oldKek, kNumber, Secret(std::string(retired)), r.retiredEnc.back().key));
  }
  r.failures = 3;
  TokenRecord before = r;

  // A wrong old key changes nothing.
  Secret wrongKek = kekOf(r, "999999");
  EXPECT_FALSE(tessel::rewrapForNewPin(r, wrongKek, "135790"));
  EXPECT_EQ(r.signKey, before.signKey);
  EXPECT_EQ(r.verifier, before.verifier);

  ASSERT_TRUE(tessel::rewrapForNewPin(r, oldKek, "135790"));
  EXPECT_EQ(r.failures, 0);
  EXPECT_NE(r.salt, before.salt);
  Secret newKek = kekOf(r, "135790"), out;
  ASSERT_TRUE(tessel::unwrapKey(newKek, kNumber, r.signKey, out));
  EXPECT_EQ(out.str(), "sign");
  ASSERT_TRUE(tessel::unwrapKey(newKek, kNumber, r.pendingKey, out));
  EXPECT_EQ(out.str(), "pending");
  ASSERT_EQ(2u, r.retiredEnc.size());
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(tessel::unwrapKey(newKek, kNumber, r.retiredEnc[i].key, out)) << "retired key " << i;
    EXPECT_EQ(out.str(), "retired " + std::to_string(i + 1));
    EXPECT_EQ(r.retiredEnc[i].cert, "its certificate");
  }
  EXPECT_FALSE(tessel::unwrapKey(oldKek, kNumber, r.signKey, out)) << "the old PIN no longer opens the keys";
  EXPECT_TRUE(r.encKey.empty()) << "absent keys stay absent";
}

}  // namespace
