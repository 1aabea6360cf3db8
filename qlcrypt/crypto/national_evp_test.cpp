// The EVP-level SM2 operations that the key objects and the token libraries
// share: the digest that a device signs (SM3 of Z and the message), and the
// identity's length limit, checked in one place.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/national_evp.h"
#include "qlcrypt/crypto/sm2_key.h"
#include "testsupport/crypto_helpers.h"

namespace {

using testing_support::hex;
using testing_support::unhex;

const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// The example key pair and signature of GB/T 32918.5 (annex A).
const std::string kD = unhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
const std::string kSignature = unhex(
    "3046"
    "022100F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
    "022100B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");

crypto::PKey exampleKey() {
  size_t used = 0;
  return crypto::PKey(crypto::sm2ReadPrivate(u(kD), kD.size(), &used));
}

// A signature made over a digest alone, as a device makes it.
bool verifiesOverDigest(EVP_PKEY *key, const std::string &digest, const std::string &sig) {
  crypto::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_verify(ctx.get(), u(sig), sig.size(), u(digest), digest.size()) == 1;
}

TEST(NationalEvp, MessageDigestIsWhatTheSignatureSigns) {
  crypto::PKey key = exampleKey();
  ASSERT_TRUE(key);
  std::string e;
  ASSERT_TRUE(crypto::sm2MessageDigest(key.get(), BSM2_DEFAULT_ID, u(std::string("message digest")), 14, e));
  EXPECT_EQ(hex(e), "f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640");
  EXPECT_TRUE(verifiesOverDigest(key.get(), e, kSignature));
  // And the other way round: a signature made over the digest verifies as
  // one of the message.
  crypto::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  unsigned char sig[80];
  size_t n = sizeof sig;
  ASSERT_EQ(1, EVP_PKEY_sign_init(ctx.get()));
  ASSERT_EQ(1, EVP_PKEY_sign(ctx.get(), sig, &n, u(e), e.size()));
  EXPECT_TRUE(crypto::sm2Verify(key.get(), BSM2_DEFAULT_ID, u(std::string("message digest")), 14, sig, n));
  // Another identity gives another Z.
  std::string other;
  ASSERT_TRUE(crypto::sm2MessageDigest(key.get(), "ALICE123@YAHOO.COM", u(std::string("message digest")), 14, other));
  EXPECT_NE(other, e);
  // Only an SM2 key has a Z.
  crypto::PKey rsa(EVP_RSA_gen(1024));
  EXPECT_FALSE(crypto::sm2MessageDigest(rsa.get(), BSM2_DEFAULT_ID, u(e), e.size(), other));
}

TEST(NationalEvp, IdentityUpToOpensslsLimit) {
  crypto::PKey key = exampleKey();
  const std::string data = "payment";
  for (size_t len : {size_t(0), size_t(1), crypto::kSm2MaxIdentity}) {
    const std::string id(len, 'i');
    std::string sig, digest;
    ASSERT_TRUE(crypto::sm2Sign(key.get(), id, u(data), data.size(), sig)) << len;
    EXPECT_TRUE(crypto::sm2Verify(key.get(), id, u(data), data.size(), u(sig), sig.size())) << len;
    ASSERT_TRUE(crypto::sm2MessageDigest(key.get(), id, u(data), data.size(), digest)) << len;
    EXPECT_TRUE(verifiesOverDigest(key.get(), digest, sig)) << len;
  }
  const std::string tooLong(crypto::kSm2MaxIdentity + 1, 'i');
  std::string sig = "untouched", digest;
  EXPECT_FALSE(crypto::sm2Sign(key.get(), tooLong, u(data), data.size(), sig));
  EXPECT_EQ("untouched", sig);
  EXPECT_EQ(nullptr, crypto::Sm2DigestContext(key.get(), tooLong, false).get());
  EXPECT_FALSE(crypto::sm2MessageDigest(key.get(), tooLong, u(data), data.size(), digest));
  EXPECT_EQ(nullptr, crypto::sm2IdentityOctets(tooLong));
}

}  // namespace
