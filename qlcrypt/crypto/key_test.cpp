#include "qlcrypt/crypto/key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <functional>
#include <string>

#include "testsupport/crypto_helpers.h"
#include "qlcrypt/text/crypto_exception.h"

namespace {

using testing_support::rsaPair;

using testing_support::messageOf;

TEST(BException, Constructors) {
  BException text("abc");
  EXPECT_EQ(text.Message(), std::string("abc", 4));
  EXPECT_EQ(text.Code(), 1);
  BException code(5);
  EXPECT_TRUE(code.Message().empty());
  EXPECT_EQ(code.Code(), 5);
  BException none(static_cast<const char *>(nullptr));
  EXPECT_TRUE(none.Message().empty());
  BException bytes(std::string("a\0b", 3));
  EXPECT_EQ(bytes.Message(), std::string("a\0b", 3));
  EXPECT_EQ(bytes.Code(), 1);
  BMutexException m("lock");
  BException copy = m;
  EXPECT_EQ(copy.Message(), std::string("lock", 5));
  EXPECT_STREQ(BException::Type, "BException");
  EXPECT_STREQ(BInternalException::Type, "BInternalException");
  EXPECT_STREQ(BMutexException::Type, "BMutexException");
  try {
    throw BMutexException(7);
  } catch (const BException &e) {
    EXPECT_EQ(e.Code(), 7);
  }
}

TEST(BKey, LoadsPublicAndPrivateAndDumpsTheSameDer) {
  const auto &kp = rsaPair(1024);
  struct Case {
    int type;
    const std::string *der;
  } cases[] = {{BKEY_TYPE_PUBLIC, &kp.pub}, {BKEY_TYPE_PRIVATE, &kp.priv}};
  for (const auto &c : cases) {
    BKey key(BKEY_ALG_RSA, c.type, *c.der);
    EXPECT_TRUE(key.IsValidate());
    EXPECT_EQ(key.Length(), 128);
    EXPECT_EQ(key.Alg(), BKEY_ALG_RSA);
    EXPECT_EQ(key.Type(), c.type);
    EXPECT_EQ(key.Dump(), *c.der);
    EXPECT_EQ(key.GetPublicKeyData(), kp.pub);
    EXPECT_NE(key.Key(), nullptr);
    EXPECT_NE(key.Data(), nullptr);
  }
}

TEST(BKey, TrailingBytesAreDropped) {
  const auto &kp = rsaPair(1024);
  BKey key(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub + "trailing");
  EXPECT_EQ(key.Dump(), kp.pub);
  BKey other;
  EXPECT_EQ(other.Load(kp.pub + "xyz", 0, BKEY_ALG_RSA, BKEY_TYPE_PUBLIC), static_cast<int>(kp.pub.size()));
  EXPECT_EQ(other.Dump(), kp.pub);
}

TEST(BKey, ShortDerLoadsNothing) {
  for (const std::string &der : {std::string(), std::string("\x30")}) {
    BKey key(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, der);
    EXPECT_FALSE(key.IsValidate());
    EXPECT_EQ(key.Length(), 0);
    EXPECT_EQ(key.Key(), nullptr);
    EXPECT_TRUE(key.GetPublicKeyData().empty());
    EXPECT_EQ(messageOf([&] { key.Dump(); }), "key is not validate for dump");
  }
}

TEST(BKey, OversizedDerKeepsTheLoadedKey) {
  const auto &kp = rsaPair(1024);
  BKey key(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
  EXPECT_EQ(key.Load(std::string(4097, '\x30'), 0, BKEY_ALG_RSA, BKEY_TYPE_PRIVATE), -1);
  EXPECT_TRUE(key.IsValidate());
  EXPECT_EQ(key.Type(), BKEY_TYPE_PUBLIC);
  EXPECT_EQ(key.Dump(), kp.pub);
}

// The same private key wrapped as PKCS#8 PrivateKeyInfo.
std::string pkcs8(const std::string &pkcs1) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pkcs1.data());
  EVP_PKEY *k = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(pkcs1.size()));
  PKCS8_PRIV_KEY_INFO *info = k ? EVP_PKEY2PKCS8(k) : nullptr;
  unsigned char *out = nullptr;
  int n = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &out) : 0;
  std::string der(reinterpret_cast<char *>(out), n > 0 ? static_cast<size_t>(n) : 0);
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(info);
  EVP_PKEY_free(k);
  return der;
}

// The key's DER with an INTEGER that is not minimal (a superfluous leading
// zero in element grow) and one without its sign byte (element shrink): the
// same length as the canonical DER, but other bytes.
std::string nonCanonical(const std::string &der, size_t grow, size_t shrink) {
  auto lengthAt = [&](size_t pos, size_t &header) {
    unsigned char first = static_cast<unsigned char>(der[pos + 1]);
    if (first < 0x80) {
      header = 2;
      return static_cast<size_t>(first);
    }
    size_t n = first & 0x7f, len = 0;
    for (size_t i = 0; i < n; ++i) len = len << 8 | static_cast<unsigned char>(der[pos + 2 + i]);
    header = 2 + n;
    return len;
  };
  // The header with another length, in as many length bytes as before.
  auto withLength = [](std::string header, size_t len) {
    if (header.size() == 2) {
      header[1] = static_cast<char>(len);
      return header;
    }
    for (size_t i = header.size() - 1; i >= 2; --i, len >>= 8) header[i] = static_cast<char>(len & 0xff);
    return header;
  };
  size_t outerHeader = 0;
  lengthAt(0, outerHeader);
  std::string out = der.substr(0, outerHeader);
  size_t pos = outerHeader;
  for (size_t index = 0; pos < der.size(); ++index) {
    size_t header = 0;
    size_t len = lengthAt(pos, header);
    std::string content = der.substr(pos + header, len);
    if (index == grow) content.insert(0, 1, '\0');
    if (index == shrink && content.size() > 1 && content[0] == '\0') content.erase(0, 1);
    out += withLength(der.substr(pos, header), content.size()) + content;
    pos += header + len;
  }
  return out;
}

TEST(BKey, LoadFailures) {
  const auto &kp = rsaPair(1024);
  struct Case {
    int alg, type;
    std::string der, message;
  } cases[] = {
      {BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, "0123456789", "public key load err"},
      {BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, "0123456789", "private key load err"},
      {BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.pub, "private key load err"},
      {BKEY_ALG_RSA, 3, kp.pub, "key type error"},
      {BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, pkcs8(kp.priv), "private key load err"},
      // e (01 00 01) with a leading zero, n without its sign byte.
      {BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, nonCanonical(kp.priv, 2, 1), "private key load err"},
      {BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, nonCanonical(kp.pub, 1, 0), "public key load err"},
      {0x105, BKEY_TYPE_PUBLIC, kp.pub, "key alg is not implemented"},
  };
  for (const auto &c : cases) {
    BKey key(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
    EXPECT_EQ(messageOf([&] { key.Load(c.der, 0, c.alg, c.type); }), c.message) << c.message;
    if (c.alg == BKEY_ALG_RSA) {
      EXPECT_FALSE(key.IsValidate()) << "a failed load leaves no key";
    }
    EXPECT_EQ(messageOf([&] { BKey(c.alg, c.type, c.der); }), c.message);
  }
  BKey none;
  EXPECT_EQ(none.Load(kp.pub, 0, BKEY_ALG_NONE, BKEY_TYPE_PUBLIC), 0);
  EXPECT_FALSE(none.IsValidate());
  EXPECT_EQ(messageOf([&] { BKey().Load(kp.pub, 0, 0, 0); }), "key alg is not implemented");
}

TEST(BKey, CopiesOwnTheirKeys) {
  const auto &kp = rsaPair(1024);
  BKey a(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv);
  BKey b(a);
  EXPECT_NE(a.Data(), b.Data());
  EXPECT_EQ(b.Dump(), kp.priv);
  BKey c;
  c = a;
  EXPECT_NE(c.Data(), a.Data());
  EXPECT_EQ(c.Type(), BKEY_TYPE_PRIVATE);
  EXPECT_EQ(c.Dump(), kp.priv);
  a.Remove();
  EXPECT_FALSE(a.IsValidate());
  EXPECT_EQ(b.Dump(), kp.priv);
  c = c;
  EXPECT_EQ(c.Dump(), kp.priv);
  BKey emptyCopy(a);
  EXPECT_FALSE(emptyCopy.IsValidate());
  EXPECT_EQ(messageOf([&] { c = a; }), "key is not validate for dump");
}

TEST(BKey, CheckPair) {
  const auto &kp = rsaPair(1024), &other = rsaPair(1024, 1);
  BKey priv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv), pub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
  BKey otherPub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, other.pub), otherPriv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, other.priv);
  EXPECT_EQ(priv.CheckPair(pub), 2);
  EXPECT_EQ(pub.CheckPair(priv), 1);
  EXPECT_EQ(priv.CheckPair(otherPub), 0);
  EXPECT_EQ(otherPub.CheckPair(priv), 0);
  EXPECT_EQ(pub.CheckPair(otherPub), 0);
  EXPECT_EQ(priv.CheckPair(otherPriv), 0);
  EXPECT_EQ(priv.CheckPair(BKey()), 0);
}

TEST(BSymKey, LoadByAlgorithm) {
  struct Case {
    int alg;
    std::string key;
    int result;
    std::string kept;
    bool held;
  } cases[] = {
      {BSYM_ALG_DES, "1234567", -1, "", false},
      {BSYM_ALG_DES, "12345678abcd", 1, "12345678abcd", true},
      {BSYM_ALG_RC5, "", 1, "", true},
      {BSYM_ALG_RC5, "any length key", 1, "any length key", true},
      {BSYM_ALG_NONE, "abc", 1, "", false},
      {0x202, "12345678", -1, "", false},
  };
  for (const auto &c : cases) {
    BSymKey k(c.alg, c.key);
    EXPECT_EQ(k.Dump(), c.kept) << c.alg << " " << c.key;
    EXPECT_EQ(k.IsValidate(), c.held) << c.alg << " " << c.key;
    EXPECT_EQ(BSymKey(k).IsValidate(), c.held) << c.alg << " " << c.key;
    BSymKey fresh(c.alg, "");
    EXPECT_EQ(fresh.Load(c.key), c.result) << c.alg << " " << c.key;
    EXPECT_NE(k.Key(), nullptr);
  }
}

TEST(BSymKey, DesSchedulesOnlyTheFirstEightBytes) {
  BSymKey a(BSYM_ALG_DES, "12345678abcd"), b(BSYM_ALG_DES, "12345678");
  EXPECT_EQ(std::memcmp(a.Key(), b.Key(), BSymKey::SCHEDULE_SIZE), 0);
  BSymKey c(BSYM_ALG_DES, "abcdefgh");
  EXPECT_NE(std::memcmp(a.Key(), c.Key(), BSymKey::SCHEDULE_SIZE), 0);
}

TEST(BSymKey, CopyAssignAndRemoveKey) {
  BSymKey a(BSYM_ALG_RC5, "secret");
  BSymKey copy(a);
  EXPECT_EQ(copy.Dump(), "secret");
  EXPECT_EQ(std::memcmp(copy.Key(), a.Key(), BSymKey::SCHEDULE_SIZE), 0);
  BSymKey assigned(BSYM_ALG_DES, "12345678");
  assigned = a;
  EXPECT_EQ(assigned.Alg(), BSYM_ALG_RC5);
  EXPECT_EQ(std::memcmp(assigned.Key(), a.Key(), BSymKey::SCHEDULE_SIZE), 0);
  a.RemoveKey();
  EXPECT_FALSE(a.IsValidate());
  EXPECT_TRUE(copy.IsValidate());
  EXPECT_EQ(a.Dump(), "secret");
  const unsigned char zeros[BSymKey::SCHEDULE_SIZE] = {0};
  EXPECT_EQ(std::memcmp(a.Key(), zeros, sizeof zeros), 0);
  EXPECT_NE(std::memcmp(copy.Key(), zeros, sizeof zeros), 0);
}

}  // namespace
