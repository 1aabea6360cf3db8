#define OPENSSL_SUPPRESS_DEPRECATED 1  // DES_ecb_encrypt for the reference OFB-8

#include "qlcrypt/crypto/primitives.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/crypto_helpers.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::hex;
using testing_support::rsaPair;
using testing_support::unhex;
using testing_support::ScopedSetting;

using testing_support::messageOf;

std::string pattern(size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xff);
  return s;
}

// ---- RSA -------------------------------------------------------------------

TEST(RsaCipher, BoundsAndRoundTripsBothDirections) {
  const auto &kp = rsaPair(1024);
  BKey pub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub), priv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv);
  struct Case {
    BKey *encryptKey, *decryptKey;
  } cases[] = {{&pub, &priv}, {&priv, &pub}};
  for (const auto &c : cases) {
    std::string cipher = "unchanged";
    EXPECT_EQ(SEEncrypt(c.encryptKey, pattern(118), cipher), -1);
    EXPECT_EQ(cipher, "unchanged");
    ASSERT_EQ(SEEncrypt(c.encryptKey, pattern(117), cipher), 0);
    EXPECT_EQ(cipher.size(), 128u);
    std::string plain;
    EXPECT_EQ(SEDecrypt(c.decryptKey, cipher, plain), 0);
    EXPECT_EQ(plain, pattern(117));
    std::string out = "unchanged";
    EXPECT_EQ(SEDecrypt(c.decryptKey, cipher + "x", out), -1);
    EXPECT_EQ(out, "unchanged");
    // An empty message is a message too.
    ASSERT_EQ(SEEncrypt(c.encryptKey, "", cipher), 0);
    EXPECT_EQ(SEDecrypt(c.decryptKey, cipher, out), 0);
    EXPECT_EQ(out, "");
  }
}

TEST(RsaCipher, FailuresLeaveTheOutput) {
  const auto &kp = rsaPair(1024), &other = rsaPair(1024, 1);
  BKey pub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub), wrong(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, other.priv);
  std::string cipher;
  ASSERT_EQ(SEEncrypt(&pub, "secret", cipher), 0);
  std::string out = "unchanged";
  // A padding failure is reported, the output stays.
  EXPECT_EQ(SEDecrypt(&wrong, cipher, out), -1);
  EXPECT_EQ(out, "unchanged");
  BKey empty;
  EXPECT_EQ(SEEncrypt(&empty, "x", out), -1);
  EXPECT_EQ(SEDecrypt(&empty, cipher, out), -1);
  EXPECT_EQ(SEEncrypt(nullptr, "x", out), -1);
  EXPECT_EQ(out, "unchanged");
}

TEST(RsaCipher, KeySizesFrom512To4096) {
  for (int bits : {512, 2048, 4096}) {
    BKey pub, priv;
    ASSERT_EQ(SERSAGenerateKey(pub, priv, bits), 0);
    EXPECT_EQ(pub.Length(), bits / 8);
    EXPECT_EQ(priv.CheckPair(pub), 2);
    std::string cipher, plain;
    const std::string msg = pattern(static_cast<size_t>(bits / 8 - 11), bits);
    ASSERT_EQ(SEEncrypt(&pub, msg, cipher), 0);
    EXPECT_EQ(cipher.size(), static_cast<size_t>(bits / 8));
    EXPECT_EQ(SEDecrypt(&priv, cipher, plain), 0);
    EXPECT_EQ(plain, msg);
    EXPECT_TRUE(SEVerify(&pub, msg, SESign(&priv, msg, BDIGEST_SHA1), BDIGEST_SHA1));
  }
}

TEST(RsaKeyGeneration, KeysAreRsaPkcs1WithExponent65537) {
  BKey pub, priv;
  ASSERT_EQ(SERSAGenerateKey(pub, priv, 1024), 0);
  EXPECT_EQ(pub.Alg(), BKEY_ALG_RSA);
  EXPECT_EQ(pub.Type(), BKEY_TYPE_PUBLIC);
  EXPECT_EQ(priv.Type(), BKEY_TYPE_PRIVATE);
  std::string der = pub.Dump();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  EVP_PKEY *k = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(k, nullptr);
  BIGNUM *e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_RSA_E, &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
  EVP_PKEY_free(k);
  for (int bits : {0, 100, 8193}) EXPECT_EQ(messageOf([&] { SERSAGenerateKey(pub, priv, bits); }), "rsa key generate err");
}

// ---- signatures --------------------------------------------------------------

// Verifies with OpenSSL directly.
bool opensslVerifies(const std::string &pubDer, const std::string &data, const std::string &sig, const EVP_MD *md) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pubDer.data());
  EVP_PKEY *k = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(pubDer.size()));
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = k && ctx && EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, k) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
  return ok;
}

TEST(Signature, SignAndVerifyWithBothDigests) {
  const auto &kp = rsaPair(1024);
  BKey pub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub), priv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv);
  const std::string data = "payment order 0001";
  struct Case {
    int code;
    const EVP_MD *md;
  } cases[] = {{BDIGEST_MD5, EVP_md5()}, {BDIGEST_SHA1, EVP_sha1()}};
  for (const auto &c : cases) {
    std::string sig = SESign(&priv, data, c.code);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_TRUE(opensslVerifies(kp.pub, data, sig, c.md));
    EXPECT_TRUE(SEVerify(&pub, data, sig, c.code));
    EXPECT_FALSE(SEVerify(&pub, data + ".", sig, c.code));
    unsigned char buf[128];
    int len = 0;
    ASSERT_EQ(SESign(&priv, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()), buf,
                     &len, sizeof buf, c.code),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(len)), sig);
    EXPECT_TRUE(SEVerify(&pub, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()),
                         buf, len, c.code));
  }
  EXPECT_FALSE(SEVerify(&pub, data, SESign(&priv, data, BDIGEST_MD5), BDIGEST_SHA1));
}

TEST(Signature, WrongKeysAndDigests) {
  const auto &kp = rsaPair(1024);
  BKey pub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub), priv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv);
  unsigned char buf[256];
  int len = -5;
  const unsigned char *d = reinterpret_cast<const unsigned char *>("data");
  EXPECT_EQ(messageOf([&] { SESign(&priv, "data", 0x303); }), "md alg err");
  EXPECT_EQ(messageOf([&] { SEVerify(&pub, "data", "sig", 0x303); }), "md alg err");
  EXPECT_TRUE(SESign(&pub, "data", BDIGEST_SHA1).empty());
  EXPECT_EQ(SESign(&pub, d, 4, buf, &len, sizeof buf, BDIGEST_SHA1), -1);
  EXPECT_EQ(SESign(&priv, d, 4, buf, &len, 127, BDIGEST_SHA1), -1);
  EXPECT_EQ(len, -5);
  // A private key does not verify, whatever the signature.
  EXPECT_FALSE(SEVerify(&priv, "data", SESign(&priv, "data", BDIGEST_SHA1), BDIGEST_SHA1));
  EXPECT_FALSE(SEVerify(&priv, "data", "sig", 0x303));
  BKey empty;
  EXPECT_TRUE(SESign(&empty, "data", BDIGEST_SHA1).empty());
  EXPECT_FALSE(SEVerify(&empty, "data", "sig", BDIGEST_SHA1));
}

// ---- symmetric ---------------------------------------------------------------

// DES output feedback with 8-bit feedback, built from the DES block.
std::string referenceOfb8(const std::string &key, const std::string &iv, const std::string &in) {
  DES_cblock k, reg, out;
  std::memcpy(k, key.data(), 8);
  std::memcpy(reg, iv.data(), 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  std::string result;
  for (char c : in) {
    DES_ecb_encrypt(&reg, &out, &ks, DES_ENCRYPT);
    std::memmove(reg, reg + 1, 7);
    reg[7] = out[0];
    result.push_back(static_cast<char>(c ^ out[0]));
  }
  return result;
}

TEST(SymmetricCipher, DesOfb8MatchesTheModeAndRoundTrips) {
  BSymKey key(BSYM_ALG_DES, "8bytekey");
  for (size_t n : {0, 1, 13, 64, 1000}) {
    const std::string plain = pattern(n);
    std::string cipher, back;
    ASSERT_EQ(SEEncrypt(&key, plain, cipher, BSYM_MODE_OFB8), 1);
    EXPECT_EQ(cipher, referenceOfb8("8bytekey", "morning ", plain)) << n;
    EXPECT_EQ(SEDecrypt(&key, cipher, back, BSYM_MODE_OFB8), static_cast<int>(n));
    EXPECT_EQ(back, plain);
    std::string buf(n, '\0');
    EXPECT_EQ(SEEncrypt(&key, reinterpret_cast<const unsigned char *>(plain.data()),
                        reinterpret_cast<unsigned char *>(&buf[0]), static_cast<int>(n), BSYM_MODE_OFB8),
              static_cast<int>(n));
    EXPECT_EQ(buf, cipher);
  }
}

TEST(SymmetricCipher, Rc5PaddingLengths) {
  BSymKey key(BSYM_ALG_RC5, "rc5 key of any length");
  struct Case {
    size_t in, out;
  } cases[] = {{0, 8}, {1, 8}, {5, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}, {100, 104}};
  for (const auto &c : cases) {
    const std::string plain = pattern(c.in);
    std::string cipher, back;
    ASSERT_EQ(SEEncrypt(&key, plain, cipher, BSYM_MODE_CBC), 1);
    EXPECT_EQ(cipher.size(), c.out) << c.in;
    EXPECT_EQ(SEDecrypt(&key, cipher, back, BSYM_MODE_CBC), static_cast<int>(c.in));
    EXPECT_EQ(back, plain);
    // Buffer form: same cipher text, in place too.
    std::string buf = plain + std::string(16, '\0');
    unsigned char *b = reinterpret_cast<unsigned char *>(&buf[0]);
    EXPECT_EQ(SEEncrypt(&key, b, b, static_cast<int>(c.in), BSYM_MODE_CBC), static_cast<int>(c.out));
    EXPECT_EQ(buf.substr(0, c.out), cipher);
    EXPECT_EQ(SEDecrypt(&key, b, b, static_cast<int>(c.out), BSYM_MODE_CBC), static_cast<int>(c.in));
    EXPECT_EQ(buf.substr(0, c.in), plain);
  }
  // Sixteen bytes gain a block of eight sevens.
  std::string cipher, raw;
  ASSERT_EQ(SEEncrypt(&key, pattern(16), cipher, BSYM_MODE_CBC), 1);
  BSymKey same(BSYM_ALG_RC5, "rc5 key of any length");
  std::string withPad = pattern(16) + std::string(8, '\x07'), plain24;
  ASSERT_EQ(SEEncrypt(&same, withPad, raw, BSYM_MODE_CBC), 1);
  EXPECT_EQ(raw.substr(0, 24), cipher);
}

// Published RC5-32/16 CBC vectors (RFC 2040, section 9): key, IV, one
// block of plain text and its cipher text. The padding block follows.
TEST(SymmetricCipher, Rc5MatchesPublishedVectors) {
  struct Case {
    const char *key, *iv, *plain, *cipher;
  } cases[] = {
      {"00", "0102030405060708", "1020304050607080", "545f7f32a5fc3836"},
      {"0102030405060708", "0102030405060708", "1020304050607080", "5ba0ca6bbe7f5fad"},
      {"01020304050607081020304050607080", "0102030405060708", "1020304050607080", "dad6bda9dfe8f7e8"},
  };
  for (const auto &c : cases) {
    ScopedSetting iv("SYM_IV", unhex(c.iv));
    BSymKey key(BSYM_ALG_RC5, unhex(c.key));
    std::string cipher, back;
    ASSERT_EQ(SEEncrypt(&key, unhex(c.plain), cipher, BSYM_MODE_CBC), 1);
    EXPECT_EQ(hex(cipher.substr(0, 8)), c.cipher) << c.key;
    EXPECT_EQ(SEDecrypt(&key, cipher, back, BSYM_MODE_CBC), 8);
    EXPECT_EQ(hex(back), c.plain);
  }
}

TEST(SymmetricCipher, UnsupportedPairsAndBadInput) {
  BSymKey des(BSYM_ALG_DES, "8bytekey"), rc5(BSYM_ALG_RC5, "k"), none(BSYM_ALG_NONE, "k");
  struct Case {
    BSymKey *key;
    int mode;
  } cases[] = {{&des, BSYM_MODE_CBC}, {&rc5, BSYM_MODE_OFB8}, {&none, BSYM_MODE_CBC}, {&des, 2}};
  for (const auto &c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(SEDecrypt(c.key, std::string(16, 'x'), out, c.mode), -1);
    EXPECT_EQ(SEEncrypt(c.key, std::string(16, 'x'), out, c.mode), -1);
    EXPECT_EQ(out, "unchanged");
    unsigned char buf[32] = {0}, in[16] = {1};
    EXPECT_EQ(SEEncrypt(c.key, in, buf, 16, c.mode), -1);
    EXPECT_EQ(SEDecrypt(c.key, in, buf, 16, c.mode), -1);
    EXPECT_EQ(buf[0], 0);
  }
  std::string out = "unchanged";
  EXPECT_EQ(SEDecrypt(&rc5, std::string(12, 'x'), out, BSYM_MODE_CBC), -1) << "not whole blocks";
  EXPECT_EQ(out, "unchanged");
  unsigned char buf[8];
  EXPECT_EQ(SEEncrypt(&des, nullptr, buf, 4, BSYM_MODE_OFB8), -1);
  EXPECT_EQ(SEEncrypt(&des, buf, buf, -1, BSYM_MODE_OFB8), -1);
  EXPECT_EQ(SEEncrypt(nullptr, buf, buf, 4, BSYM_MODE_OFB8), -1);
}

// A key object that holds no key runs no cipher: not under an empty or
// all-zero schedule, not under the key it held before a failed Load.
TEST(SymmetricCipher, AKeyThatHoldsNoneIsRefused) {
  const std::string sm4 = std::string(16, 'k');
  auto reloaded = [](int alg, const std::string &good, const std::string &bad) {
    auto k = std::make_unique<BSymKey>(alg, good);
    EXPECT_EQ(k->Load(bad), -1);
    return k;
  };
  auto removed = [](int alg, const std::string &good) {
    auto k = std::make_unique<BSymKey>(alg, good);
    k->RemoveKey();
    return k;
  };
  auto assigned = [](int alg, const std::string &bad) {
    auto k = std::make_unique<BSymKey>(BSYM_ALG_RC5, "held");
    *k = BSymKey(alg, bad);
    return k;
  };
  struct Case {
    const char *what;
    std::unique_ptr<BSymKey> key;
    int mode;
  };
  std::vector<Case> cases;
  cases.push_back({"SM4 of 15 bytes", std::make_unique<BSymKey>(BSYM_ALG_SM4, std::string(15, 'k')), BSYM_MODE_CBC});
  cases.push_back({"SM4 of 15 bytes, OFB", std::make_unique<BSymKey>(BSYM_ALG_SM4, std::string(15, 'k')), BSYM_MODE_OFB8});
  cases.push_back({"SM4 empty", std::make_unique<BSymKey>(BSYM_ALG_SM4, ""), BSYM_MODE_CBC});
  cases.push_back({"DES of 7 bytes", std::make_unique<BSymKey>(BSYM_ALG_DES, "1234567"), BSYM_MODE_OFB8});
  cases.push_back({"SM4 reloaded badly", reloaded(BSYM_ALG_SM4, sm4, "short"), BSYM_MODE_CBC});
  cases.push_back({"DES reloaded badly", reloaded(BSYM_ALG_DES, "8bytekey", "short"), BSYM_MODE_OFB8});
  cases.push_back({"SM4 removed", removed(BSYM_ALG_SM4, sm4), BSYM_MODE_OFB8});
  cases.push_back({"DES removed", removed(BSYM_ALG_DES, "8bytekey"), BSYM_MODE_OFB8});
  cases.push_back({"RC5 removed", removed(BSYM_ALG_RC5, "rc5 key"), BSYM_MODE_CBC});
  cases.push_back({"assigned from SM4 of 15", assigned(BSYM_ALG_SM4, std::string(15, 'k')), BSYM_MODE_CBC});
  cases.push_back({"unknown algorithm", std::make_unique<BSymKey>(0x202, "12345678"), BSYM_MODE_CBC});
  for (const auto &c : cases) {
    EXPECT_FALSE(c.key->IsValidate()) << c.what;
    const std::string in(32, 'x');
    std::string out = "unchanged";
    EXPECT_EQ(SEEncrypt(c.key.get(), in, out, c.mode), -1) << c.what;
    EXPECT_EQ(SEDecrypt(c.key.get(), in, out, c.mode), -1) << c.what;
    EXPECT_EQ(out, "unchanged") << c.what;
    unsigned char buf[64] = {0};
    const unsigned char *raw = reinterpret_cast<const unsigned char *>(in.data());
    EXPECT_EQ(SEEncrypt(c.key.get(), raw, buf, 32, c.mode), -1) << c.what;
    EXPECT_EQ(SEDecrypt(c.key.get(), raw, buf, 32, c.mode), -1) << c.what;
    EXPECT_EQ(buf[0], 0) << c.what;
  }
  // Loading a good key again makes it usable.
  BSymKey k(BSYM_ALG_SM4, std::string(15, 'k'));
  ASSERT_EQ(k.Load(sm4), 1);
  std::string out;
  EXPECT_EQ(SEEncrypt(&k, "data", out, BSYM_MODE_CBC), 1);
  EXPECT_EQ(out.size(), 16u);
}

TEST(SymmetricCipher, IvSettingMustBeEightBytes) {
  BSymKey des(BSYM_ALG_DES, "8bytekey"), rc5(BSYM_ALG_RC5, "k");
  std::string defaultCipher;
  ASSERT_EQ(SEEncrypt(&des, "payload", defaultCipher, BSYM_MODE_OFB8), 1);
  {
    ScopedSetting iv("SYM_IV", std::string("evening "));
    std::string other;
    ASSERT_EQ(SEEncrypt(&des, "payload", other, BSYM_MODE_OFB8), 1);
    EXPECT_EQ(other, referenceOfb8("8bytekey", "evening ", "payload"));
  }
  for (const char *bad : {"morning", "morning  ", ""}) {
    ScopedSetting iv("SYM_IV", std::string(bad));
    for (auto [key, mode] : {std::pair<BSymKey *, int>{&des, BSYM_MODE_OFB8}, {&rc5, BSYM_MODE_CBC}}) {
      std::string out = "unchanged";
      EXPECT_EQ(SEEncrypt(key, "payload", out, mode), -1) << bad;
      EXPECT_EQ(SEDecrypt(key, std::string(8, 'x'), out, mode), -1) << bad;
      EXPECT_EQ(out, "unchanged");
    }
  }
}

// ---- HMAC, digests, key derivation -----------------------------------------

TEST(Hmac, Rfc2202Vectors) {
  struct Case {
    std::string key, msg, md5, sha1;
  } cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", ""},
      {std::string(20, '\x0b'), "Hi There", "", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"", "", "74e6f7298a9c2d168935f58c001bad88", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const auto &c : cases) {
    if (!c.md5.empty()) {
      EXPECT_EQ(hex(SEHMAC_MD5(c.key, c.msg)), c.md5) << c.msg;
    }
    if (!c.sha1.empty()) {
      EXPECT_EQ(hex(SEHMAC_SHA1(c.key, c.msg)), c.sha1) << c.msg;
    }
  }
  EXPECT_EQ(SEHMAC_MD5(std::string("k\0y", 3), std::string("m\0g", 3)).size(), 16u);
}

// The TLS 1.0 PRF as OpenSSL's own KDF computes it.
std::string opensslTls1Prf(const std::string &secret, const std::string &seed) {
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("MD5-SHA1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, const_cast<char *>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, const_cast<char *>(seed.data()), seed.size()),
      OSSL_PARAM_END};
  unsigned char out[48];
  bool ok = ctx && EVP_KDF_derive(ctx, out, sizeof out, params) == 1;
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return ok ? std::string(reinterpret_cast<char *>(out), sizeof out) : std::string();
}

TEST(KeyDerivation, Tls1PrfWithOddAndEvenSecrets) {
  const std::string seed = "master secret" + pattern(64, 3);
  struct Case {
    size_t first, second;
  // Odd totals: the two halves share the middle byte (47 bytes: 24 + 24).
  } cases[] = {{24, 24}, {24, 23}, {0, 47}, {1, 0}, {3, 2}, {0, 0}};
  for (const auto &c : cases) {
    const std::string a = pattern(c.first, 5), b = pattern(c.second, 9);
    const std::string got = GENKEY(seed, a, b);
    ASSERT_EQ(got.size(), 48u);
    EXPECT_EQ(got, opensslTls1Prf(a + b, seed)) << c.first << "+" << c.second;
  }
}

// ---- random block, byte order --------------------------------------------------

TEST(ComRandom, TimeThenRandomBytes) {
  unsigned char buf[40];
  std::memset(buf, 0xEE, sizeof buf);
  CreateComRandom(buf, 3);
  for (unsigned char c : buf) EXPECT_EQ(c, 0xEE);
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  CreateComRandom(buf, 4);
  const uint32_t stamp = buf[0] | buf[1] << 8 | buf[2] << 16 | static_cast<uint32_t>(buf[3]) << 24;
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, before + 2);
  EXPECT_EQ(buf[4], 0xEE);
  CreateComRandom(buf, 36);
  EXPECT_EQ(buf[36], 0xEE);
  unsigned char other[36];
  CreateComRandom(other, 36);
  EXPECT_NE(std::memcmp(buf + 4, other + 4, 32), 0);
  CreateComRandom(nullptr, 8);
}

TEST(ByteOrder, ReversesOnThisHost) {
  const uint32_t v = 0x11223344u;
  EXPECT_EQ(SEhtonl(v), 0x44332211u);
  EXPECT_EQ(SEntohl(v), 0x44332211u);
  const unsigned char be[4] = {0x12, 0x34, 0x56, 0x78};
  uint32_t stored;
  std::memcpy(&stored, be, 4);
  EXPECT_EQ(SEntohl(stored), 0x12345678u);
  const uint32_t back = SEhtonl(0x12345678u);
  EXPECT_EQ(std::memcmp(&back, be, 4), 0);
}

}  // namespace
