// SM2, SM3 and SM4 through the key objects, the primitives and the flat
// functions: the published examples of GB/T 32905, GB/T 32907 and
// GB/T 32918.5, round trips, and input that must be refused.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlcrypt/crypto/internal/ossl.h"
#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "testsupport/crypto_helpers.h"
#include "testsupport/flat_functions.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::flat;
using testing_support::hex;
using testing_support::messageOf;
using testing_support::rsaPair;
using testing_support::ScopedSetting;
using testing_support::unhex;

const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// The key pair of the examples of GB/T 32918.5 (annexes A and C) on the
// recommended curve.
const std::string kD = unhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
const std::string kPoint = unhex(
    "04"
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13");
// Its signature of "message digest" under the identity 1234567812345678,
// as the DER of (r, s).
const std::string kSignature = unhex(
    "3046"
    "022100F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
    "022100B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
// Its encryption of "encryption standard", in the GM/T 0009 structure.
const std::string kCipherText = unhex(
    "307C"
    "022004EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
    "022100E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0"
    "042059983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766"
    "041321886CA989CA9C7D58087307CA93092D651EFA");

// SM3 through ordinal 20 (the digest primitive is internal).
std::string sm3(const std::string &data) {
  unsigned char out[64];
  int len = 0;
  char err[256] = "";
  if (flat().digest(u(data), static_cast<int>(data.size()), BDIGEST_SM3, out, &len, err) != 1) return err;
  return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len));
}

std::string spkiOf(const BKey &k) { return crypto::derOf(static_cast<EVP_PKEY *>(k.Data()), i2d_PUBKEY); }

std::string loadError(int type, const std::string &bytes) {
  return messageOf([&] {
    BKey k;
    k.Load(bytes, 0, BKEY_ALG_SM2, type);
  });
}

// ---- keys ---------------------------------------------------------------------

TEST(Sm2Key, TheStandardsKeyInEveryEncoding) {
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD);
  ASSERT_TRUE(priv.IsValidate());
  EXPECT_EQ(priv.Alg(), BKEY_ALG_SM2);
  EXPECT_EQ(priv.Length(), 32);
  EXPECT_EQ(priv.Key(), nullptr);  // no RSA structure
  EXPECT_EQ(priv.GetPublicKeyData(), kPoint);
  const std::string sec1 = priv.Dump();
  EXPECT_EQ(hex(sec1.substr(0, 7)), "30770201010420") << "SEC1 ECPrivateKey, version 1, 32-byte scalar";
  EXPECT_EQ(sec1.substr(7, 32), kD);
  EXPECT_NE(sec1.find(kPoint), std::string::npos) << "the public key is carried";

  BKey pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  ASSERT_TRUE(pub.IsValidate());
  EXPECT_EQ(pub.Dump(), kPoint);
  EXPECT_EQ(pub.Length(), 32);
  const std::string spki = spkiOf(pub);

  // Every encoding loads to the same key; Load gives the bytes it read.
  struct Case {
    int type;
    std::string bytes;
    int consumed;
  } cases[] = {
      {BKEY_TYPE_PRIVATE, kD, 32},
      {BKEY_TYPE_PRIVATE, sec1, static_cast<int>(sec1.size())},
      {BKEY_TYPE_PRIVATE, sec1 + "trailing", static_cast<int>(sec1.size())},
      {BKEY_TYPE_PUBLIC, kPoint, 65},
      {BKEY_TYPE_PUBLIC, spki, static_cast<int>(spki.size())},
      {BKEY_TYPE_PUBLIC, spki + "trailing", static_cast<int>(spki.size())},
  };
  for (const auto &c : cases) {
    BKey k;
    EXPECT_EQ(k.Load(c.bytes, 0, BKEY_ALG_SM2, c.type), c.consumed) << hex(c.bytes);
    EXPECT_EQ(k.GetPublicKeyData(), kPoint);
    EXPECT_EQ(k.Dump(), c.type == BKEY_TYPE_PRIVATE ? sec1 : kPoint);
  }

  EXPECT_EQ(priv.CheckPair(pub), BKEY_TYPE_PRIVATE);
  EXPECT_EQ(pub.CheckPair(priv), BKEY_TYPE_PUBLIC);
  EXPECT_EQ(pub.CheckPair(pub), 0);
  BKey otherPub, otherPriv;
  SESM2GenerateKey(otherPub, otherPriv);
  EXPECT_EQ(priv.CheckPair(otherPub), 0);
  EXPECT_EQ(otherPriv.CheckPair(otherPub), BKEY_TYPE_PRIVATE);
  // Not across algorithms.
  BKey rsaPub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, rsaPair(1024).pub);
  EXPECT_EQ(priv.CheckPair(rsaPub), 0);
  EXPECT_EQ(rsaPub.CheckPair(priv), 0);

  // Copies and assignment hold their own key.
  BKey copy(priv);
  EXPECT_NE(copy.Data(), priv.Data());
  EXPECT_EQ(copy.Dump(), sec1);
  BKey assigned;
  assigned = pub;
  EXPECT_EQ(assigned.Alg(), BKEY_ALG_SM2);
  EXPECT_EQ(assigned.Dump(), kPoint);
}

TEST(Sm2Key, RefusesWhatIsNoSm2Key) {
  const std::string n = unhex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
  std::string offCurve = kPoint;
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  std::string compressed = kPoint.substr(0, 33);
  compressed[0] = '\x03';  // y is odd
  crypto::PKey p256(EVP_EC_gen("P-256"));
  ASSERT_TRUE(p256);
  unsigned char pt[65];
  size_t ptLen = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(p256.get(), OSSL_PKEY_PARAM_PUB_KEY, pt, sizeof pt, &ptLen), 1);
  BKey sm2Pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  std::string badSpki = spkiOf(sm2Pub);
  badSpki[badSpki.size() - 1] = static_cast<char>(badSpki.back() ^ 1);  // its point off the curve
  // A SEC1 key whose public key is not its scalar's: the standard's SEC1
  // with another key's point in it.
  BKey other, otherPriv;
  SESM2GenerateKey(other, otherPriv);
  std::string mismatched = BKey(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD).Dump();
  mismatched.replace(mismatched.find(kPoint), 65, other.Dump());

  struct Case {
    int type;
    std::string bytes;
    const char *what;
  } cases[] = {
      {BKEY_TYPE_PUBLIC, offCurve, "a point not on the curve"},
      {BKEY_TYPE_PUBLIC, badSpki, "a SubjectPublicKeyInfo whose point is not on the curve"},
      {BKEY_TYPE_PUBLIC, kPoint.substr(0, 64), "a short point"},
      {BKEY_TYPE_PUBLIC, kPoint + "x", "a point with a trailing byte"},
      {BKEY_TYPE_PUBLIC, compressed, "a compressed point"},
      {BKEY_TYPE_PUBLIC, std::string(reinterpret_cast<char *>(pt), ptLen), "a P-256 point"},
      {BKEY_TYPE_PUBLIC, crypto::derOf(p256.get(), i2d_PUBKEY), "a P-256 SubjectPublicKeyInfo"},
      {BKEY_TYPE_PUBLIC, rsaPair(1024).pub, "an RSA key"},
      {BKEY_TYPE_PUBLIC, "", "nothing"},
      {BKEY_TYPE_PRIVATE, std::string(32, '\0'), "the scalar 0"},
      {BKEY_TYPE_PRIVATE, unhex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122"), "n - 1"},
      {BKEY_TYPE_PRIVATE, n, "n"},
      {BKEY_TYPE_PRIVATE, kD.substr(1), "a 31-byte scalar"},
      {BKEY_TYPE_PRIVATE, crypto::derOf(p256.get(), i2d_PrivateKey), "a P-256 SEC1 key"},
      {BKEY_TYPE_PRIVATE, mismatched, "a SEC1 key carrying another key's point"},
      {BKEY_TYPE_PRIVATE, rsaPair(1024).priv, "an RSA key"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(loadError(c.type, c.bytes), c.type == BKEY_TYPE_PUBLIC ? "public key load err" : "private key load err")
        << c.what;
  // n - 2 is the largest scalar SM2 signs with.
  std::string nMinus2 = n;
  nMinus2[31] = '\x21';
  EXPECT_TRUE(BKey(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, nMinus2).IsValidate());
  EXPECT_EQ(messageOf([&] { BKey k(BKEY_ALG_SM2, 3, kPoint); }), "key type error");

  // A failed load leaves the object without a key.
  BKey k(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  EXPECT_EQ(messageOf([&] { k.Load(offCurve, 0, 0, 0); }), "public key load err");
  EXPECT_FALSE(k.IsValidate());
  EXPECT_EQ(k.Length(), 0);
  EXPECT_EQ(k.GetPublicKeyData(), "");
}

TEST(Sm4Key, SixteenBytesExactly) {
  struct Case {
    std::string key;
    int result;
  } cases[] = {{std::string(16, 'k'), 1}, {std::string(15, 'k'), -1}, {std::string(17, 'k'), -1}, {"", -1}};
  for (const auto &c : cases) {
    BSymKey k(BSYM_ALG_SM4, "");
    EXPECT_EQ(k.Load(c.key), c.result) << c.key.size();
    EXPECT_EQ(k.Dump(), c.result == 1 ? c.key : "");
  }
}

// ---- SM3 ------------------------------------------------------------------------

TEST(Sm3, ExamplesOfTheStandard) {
  struct Case {
    std::string data, digest;
  } cases[] = {
      {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {[] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "abcd";
         return s;
       }(),
       "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
  };
  for (const auto &c : cases) {
    // Through ordinal 20: 32 bytes.
    unsigned char out[40];
    std::memset(out, 0x5A, sizeof out);
    int len = 0;
    char err[256] = "";
    ASSERT_EQ(flat().digest(u(c.data), static_cast<int>(c.data.size()), BDIGEST_SM3, out, &len, err), 1) << err;
    ASSERT_EQ(len, 32);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), 32)), c.digest);
    EXPECT_EQ(out[32], 0x5A);
  }
}

TEST(Sm3, HmacIsRfc2104OverSm3) {
  // H(K ^ opad || H(K ^ ipad || m)) with the key padded to the 64-byte block;
  // a key longer than the block is hashed first.
  auto reference = [](std::string key, const std::string &msg) {
    if (key.size() > 64) key = sm3(key);
    key.resize(64, '\0');
    std::string ipad = key, opad = key;
    for (size_t i = 0; i < 64; ++i) {
      ipad[i] = static_cast<char>(ipad[i] ^ 0x36);
      opad[i] = static_cast<char>(opad[i] ^ 0x5c);
    }
    return sm3(opad + sm3(ipad + msg));
  };
  for (const std::string &key : {std::string(), std::string("key"), std::string(100, 'k')}) {
    const std::string code = SEHMAC_SM3(key, "The quick brown fox");
    EXPECT_EQ(code.size(), 32u);
    EXPECT_EQ(hex(code), hex(reference(key, "The quick brown fox"))) << key.size();
  }
}

// ---- SM4 ------------------------------------------------------------------------

const std::string kSm4Key = unhex("0123456789abcdeffedcba9876543210");

std::string xorWith(std::string a, const std::string &b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// One CBC block from the IV setting is E(P ^ IV): the block cipher itself.
TEST(Sm4, ExampleOfTheStandard) {
  BSymKey key(BSYM_ALG_SM4, kSm4Key);
  const std::string iv = "morning morning ";
  std::string cipher;
  ASSERT_EQ(SEEncrypt(&key, xorWith(kSm4Key, iv), cipher, BSYM_MODE_CBC), 1);
  ASSERT_EQ(cipher.size(), 32u);  // the block and a block of padding
  EXPECT_EQ(hex(cipher.substr(0, 16)), "681edf34d206965e86b3e94f536e4246");
  std::string back;
  EXPECT_EQ(SEDecrypt(&key, cipher, back, BSYM_MODE_CBC), 16);
  EXPECT_EQ(back, xorWith(kSm4Key, iv));
}

// The example's million encryptions of one block: in CBC mode with zero
// plain blocks after the first, block i is E(block i - 1).
TEST(Sm4, ExampleOfAMillionEncryptions) {
  const size_t blocks = 1000000;
  const std::string iv = "morning morning ";
  std::vector<unsigned char> buf(blocks * 16 + 16, 0);
  const std::string first = xorWith(kSm4Key, iv);
  std::memcpy(buf.data(), first.data(), 16);
  BSymKey key(BSYM_ALG_SM4, kSm4Key);
  ASSERT_EQ(SEEncrypt(&key, buf.data(), buf.data(), static_cast<int>(blocks * 16), BSYM_MODE_CBC),
            static_cast<int>(blocks * 16 + 16));
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(buf.data()) + (blocks - 1) * 16, 16)),
            "595298c7c6fd271f0402f804c33d3f66");
}

// OFB-8 against its definition: each byte is the plain byte xor the first
// byte of E(register); the register moves left by that byte.
TEST(Sm4, OutputFeedbackWithEightBits) {
  crypto::CipherCtx ecb(EVP_CIPHER_CTX_new());
  ASSERT_EQ(EVP_EncryptInit_ex2(ecb.get(), EVP_sm4_ecb(), u(kSm4Key), nullptr, nullptr), 1);
  std::string reg = "morning morning ", plain = "transfer 1000.00 to 6222 0200 1234 \x00\xff", expected;
  for (char c : plain) {
    unsigned char block[32];
    int n = 0;
    EVP_EncryptUpdate(ecb.get(), block, &n, u(reg), 16);
    expected += static_cast<char>(c ^ block[0]);
    reg = reg.substr(1) + static_cast<char>(block[0]);
  }
  BSymKey key(BSYM_ALG_SM4, kSm4Key);
  std::string cipher, back;
  ASSERT_EQ(SEEncrypt(&key, plain, cipher, BSYM_MODE_OFB8), 1);
  EXPECT_EQ(hex(cipher), hex(expected));
  EXPECT_EQ(SEDecrypt(&key, cipher, back, BSYM_MODE_OFB8), static_cast<int>(plain.size()));
  EXPECT_EQ(back, plain);
  // In place, in the buffer form.
  std::string inPlace = plain;
  unsigned char *p = reinterpret_cast<unsigned char *>(&inPlace[0]);
  EXPECT_EQ(SEEncrypt(&key, p, p, static_cast<int>(inPlace.size()), BSYM_MODE_OFB8), static_cast<int>(plain.size()));
  EXPECT_EQ(inPlace, expected);
}

TEST(Sm4, CbcLengthsPaddingAndRefusals) {
  BSymKey key(BSYM_ALG_SM4, kSm4Key);
  for (size_t len : {0, 1, 15, 16, 17, 100}) {
    const std::string plain(len, 'p');
    std::string cipher, back;
    ASSERT_EQ(SEEncrypt(&key, plain, cipher, BSYM_MODE_CBC), 1);
    EXPECT_EQ(cipher.size(), 16 * (len / 16 + 1)) << len;
    EXPECT_EQ(SEDecrypt(&key, cipher, back, BSYM_MODE_CBC), static_cast<int>(len));
    EXPECT_EQ(back, plain);
  }
  std::string cipher;
  SEEncrypt(&key, std::string("sixteen bytes!!!"), cipher, BSYM_MODE_CBC);
  std::string out = "untouched";
  // Not whole blocks, nothing, a padding that does not check out, another key.
  std::string badPadding = cipher;
  badPadding[16] = static_cast<char>(badPadding[16] ^ 0x55);
  BSymKey other(BSYM_ALG_SM4, std::string(16, 'o'));
  EXPECT_EQ(SEDecrypt(&key, cipher.substr(0, 31), out, BSYM_MODE_CBC), -1);
  EXPECT_EQ(SEDecrypt(&key, std::string(), out, BSYM_MODE_CBC), -1);
  EXPECT_EQ(SEDecrypt(&key, badPadding, out, BSYM_MODE_CBC), -1);
  EXPECT_EQ(SEDecrypt(&other, cipher, out, BSYM_MODE_CBC), -1);
  EXPECT_EQ(out, "untouched");
  // Mode 2 is no mode; an IV setting that is not 16 bytes is unusable.
  EXPECT_EQ(SEDecrypt(&key, cipher, out, 2), -1);
  {
    ScopedSetting iv("SM4_IV", "morning ");
    EXPECT_EQ(SEDecrypt(&key, cipher, out, BSYM_MODE_CBC), -1);
    EXPECT_EQ(SEDecrypt(&key, cipher, out, BSYM_MODE_OFB8), -1);
  }
  // Another IV setting gives another cipher text.
  ScopedSetting iv("SM4_IV", "0123456789abcdef");
  std::string again;
  SEEncrypt(&key, std::string("sixteen bytes!!!"), again, BSYM_MODE_CBC);
  EXPECT_NE(again, cipher);
}

TEST(Sm4, FlatFunctionsTakeTheCode) {
  const std::string plain = "transfer 1000.00 to 6222 0200 1234";
  const int n = static_cast<int>(plain.size());
  const std::string keyText = "sixteen byte key";
  std::string cipher(plain.size(), '\0'), back(plain.size(), '\0');
  unsigned char *out = reinterpret_cast<unsigned char *>(&cipher[0]);
  EXPECT_EQ(flat().encrypt(keyText.c_str(), BSYM_ALG_SM4, u(plain), &out, n), n);
  BSymKey key(BSYM_ALG_SM4, keyText);
  std::string expected;
  SEEncrypt(&key, plain, expected, BSYM_MODE_OFB8);
  EXPECT_EQ(cipher, expected);
  unsigned char *out2 = reinterpret_cast<unsigned char *>(&back[0]);
  EXPECT_EQ(flat().decrypt(keyText.c_str(), BSYM_ALG_SM4, u(cipher), &out2, n), n);
  EXPECT_EQ(back, plain);
  // A key text of other than 16 bytes runs nothing.
  std::string untouched(plain.size(), 'u');
  unsigned char *out3 = reinterpret_cast<unsigned char *>(&untouched[0]);
  EXPECT_EQ(flat().encrypt("fifteen bytes!!", BSYM_ALG_SM4, u(plain), &out3, n), -1);
  EXPECT_EQ(flat().encrypt("seventeen bytes!!", BSYM_ALG_SM4, u(plain), &out3, n), -1);
  EXPECT_EQ(untouched, std::string(plain.size(), 'u'));
}

// ---- SM2 signatures -------------------------------------------------------------

TEST(Sm2Sign, TheStandardsSignatureVerifies) {
  BKey pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  EXPECT_TRUE(SEVerify(&pub, "message digest", kSignature, BDIGEST_SM3));
  EXPECT_TRUE(SESM2Verify(&pub, "message digest", kSignature, "1234567812345678"));
  // Z covers the identity, the data is the data.
  EXPECT_FALSE(SESM2Verify(&pub, "message digest", kSignature, "ALICE123@YAHOO.COM"));
  EXPECT_FALSE(SEVerify(&pub, "message digesT", kSignature, BDIGEST_SM3));
  std::string altered = kSignature;
  altered[40] = static_cast<char>(altered[40] ^ 1);
  EXPECT_FALSE(SEVerify(&pub, "message digest", altered, BDIGEST_SM3));
  // The buffer form.
  EXPECT_TRUE(SEVerify(&pub, u(std::string("message digest")), 14, u(kSignature), static_cast<int>(kSignature.size()),
                       BDIGEST_SM3));
}

TEST(Sm2Sign, SignAndVerify) {
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD), pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  for (const std::string &data : {std::string(), std::string("payment order 0001"), std::string(5000, 'x')}) {
    const std::string sig = SESign(&priv, data, BDIGEST_SM3);
    ASSERT_GE(sig.size(), 8u);
    EXPECT_LE(sig.size(), 72u);
    EXPECT_EQ(sig[0], '\x30');
    EXPECT_TRUE(SEVerify(&pub, data, sig, BDIGEST_SM3));
    EXPECT_TRUE(SESM2Verify(&pub, data, sig));
    EXPECT_NE(SESign(&priv, data, BDIGEST_SM3), sig) << "a fresh k each time";
  }
  // Another identity.
  const std::string sig = SESM2Sign(&priv, "data", "ALICE123@YAHOO.COM");
  EXPECT_TRUE(SESM2Verify(&pub, "data", sig, "ALICE123@YAHOO.COM"));
  EXPECT_FALSE(SESM2Verify(&pub, "data", sig));
  // The buffer form needs room for the longest signature.
  unsigned char buf[80];
  int len = -5;
  const std::string data = "data";
  const unsigned char *d = u(data);
  EXPECT_EQ(SESign(&priv, d, 4, buf, &len, 71, BDIGEST_SM3), -1);
  EXPECT_EQ(len, -5);
  ASSERT_EQ(SESign(&priv, d, 4, buf, &len, 72, BDIGEST_SM3), 0);
  EXPECT_TRUE(SEVerify(&pub, d, 4, buf, len, BDIGEST_SM3));
  // SM2 signs over SM3 only; a public key does not sign, a private one does
  // not verify.
  EXPECT_EQ(messageOf([&] { SESign(&priv, "data", BDIGEST_SHA1); }), "md alg err");
  EXPECT_EQ(messageOf([&] { SEVerify(&pub, "data", sig, BDIGEST_MD5); }), "md alg err");
  EXPECT_TRUE(SESign(&pub, "data", BDIGEST_SM3).empty());
  EXPECT_TRUE(SESM2Sign(&pub, "data").empty());
  EXPECT_FALSE(SEVerify(&priv, "data", sig, BDIGEST_SM3));
  EXPECT_EQ(SESign(&pub, d, 4, buf, &len, 80, BDIGEST_SM3), -1);
}

// OpenSSL computes Z for identities of up to 8190 bytes; a longer one is
// refused before signing, with the limit in the text.
TEST(Sm2Sign, TheLongestIdentity) {
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD), pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  const std::string longest(BSM2_MAX_ID, 'i');
  ASSERT_EQ(longest.size(), 8190u);
  const std::string sig = SESM2Sign(&priv, "data", longest);
  EXPECT_TRUE(SESM2Verify(&pub, "data", sig, longest));
  for (size_t n : {8191u, 8192u, 70000u}) {
    EXPECT_EQ(messageOf([&] { SESM2Sign(&priv, "data", std::string(n, 'i')); }),
              "sm2 user id longer than 8190 bytes")
        << n;
    EXPECT_FALSE(SESM2Verify(&pub, "data", sig, std::string(n, 'i'))) << n;
  }
}

TEST(Sm2Sign, AcrossAlgorithms) {
  const auto &kp = rsaPair(1024);
  BKey rsaPriv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv), rsaPub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
  BKey sm2Priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD), sm2Pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  const std::string rsaSig = SESign(&rsaPriv, "data", BDIGEST_SHA1);
  const std::string sm2Sig = SESign(&sm2Priv, "data", BDIGEST_SM3);
  EXPECT_FALSE(SEVerify(&sm2Pub, "data", rsaSig, BDIGEST_SM3));
  EXPECT_FALSE(SEVerify(&rsaPub, "data", sm2Sig, BDIGEST_SHA1));
  // RSA keeps its digests: SM3 is not one of them.
  EXPECT_EQ(messageOf([&] { SESign(&rsaPriv, "data", BDIGEST_SM3); }), "md alg err");
}

TEST(Sm2Sign, SoftVerifyTakesTheKeyOfAnSm2Certificate) {
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD), pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  const std::string data = "statement 2026-12";
  const std::string sig = SESign(&priv, data, BDIGEST_SM3);
  const auto &kp = rsaPair(1024);
  BKey rsaPriv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv);
  const std::string rsaSig = SESign(&rsaPriv, data, BDIGEST_SHA1);
  std::string offCurve = kPoint;
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  struct Case {
    std::string key, sig;
    int result;
    const char *message;
  } cases[] = {
      {kPoint, sig, 1, ""},
      {spkiOf(pub), sig, 1, ""},
      {kPoint, SESign(&priv, "other data", BDIGEST_SM3), 0, "QLCR037 SEVerify Signature Error."},
      {kPoint, sig.substr(0, sig.size() - 1), 0, "QLCR037 SEVerify Signature Error."},
      {kPoint, sig.substr(0, 7), 0, "QLCR036 SEVerify Signature Length Error."},
      {kPoint, rsaSig, 0, "QLCR036 SEVerify Signature Length Error."},
      {kp.pub, sig, 0, "QLCR036 SEVerify Signature Length Error."},
      {offCurve, sig, 0, "public key load err"},
      {kD, sig, 0, "public key load err"},
  };
  for (const auto &c : cases) {
    char msg[64] = "";
    EXPECT_EQ(flat().verify(u(c.key), static_cast<int>(c.key.size()), u(data), static_cast<int>(data.size()),
                            u(c.sig), static_cast<int>(c.sig.size()), msg),
              c.result)
        << c.message;
    EXPECT_STREQ(msg, c.message);
  }
}

// ---- SM2 encryption -------------------------------------------------------------

TEST(Sm2Encrypt, TheStandardsCipherTextDecrypts) {
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD);
  std::string plain;
  ASSERT_EQ(SEDecrypt(&priv, kCipherText, plain), 0);
  EXPECT_EQ(plain, "encryption standard");
}

TEST(Sm2Encrypt, RoundTripAndRefusals) {
  BKey priv(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, kD), pub(BKEY_ALG_SM2, BKEY_TYPE_PUBLIC, kPoint);
  for (const std::string &plain : {std::string("k"), std::string(16, '\0'), std::string(3000, 'm')}) {
    std::string cipher, back;
    ASSERT_EQ(SEEncrypt(&pub, plain, cipher), 0);
    EXPECT_EQ(cipher[0], '\x30');
    EXPECT_LE(cipher.size(), plain.size() + 116);
    EXPECT_GE(cipher.size(), plain.size() + 96);
    ASSERT_EQ(SEDecrypt(&priv, cipher, back), 0);
    EXPECT_EQ(back, plain);
  }
  std::string cipher;
  SEEncrypt(&pub, std::string("content key 0123"), cipher);
  BKey otherPub, otherPriv;
  SESM2GenerateKey(otherPub, otherPriv);
  std::string altered = cipher;
  altered[cipher.size() - 1] = static_cast<char>(altered.back() ^ 1);  // C2 no longer matches C3
  std::string out = "untouched";
  for (size_t cut : {size_t{1}, size_t{16}, size_t{17}, size_t{60}, cipher.size() - 1})
    EXPECT_EQ(SEDecrypt(&priv, cipher.substr(0, cut), out), -1) << "truncated to " << cut;
  EXPECT_EQ(SEDecrypt(&priv, altered, out), -1);
  EXPECT_EQ(SEDecrypt(&otherPriv, cipher, out), -1);
  EXPECT_EQ(SEDecrypt(&priv, std::string(), out), -1);
  EXPECT_EQ(SEDecrypt(&pub, cipher, out), -1) << "a public key does not decrypt";
  EXPECT_EQ(SEEncrypt(&priv, std::string("x"), out), -1) << "the public key encrypts";
  EXPECT_EQ(SEEncrypt(&pub, std::string(), out), -1) << "nothing to encrypt";
  EXPECT_EQ(out, "untouched");
  // An RSA key does not open an SM2 cipher text, nor the reverse.
  const auto &kp = rsaPair(1024);
  BKey rsaPriv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, kp.priv), rsaPub(BKEY_ALG_RSA, BKEY_TYPE_PUBLIC, kp.pub);
  EXPECT_EQ(SEDecrypt(&rsaPriv, cipher, out), -1);
  std::string rsaCipher;
  ASSERT_EQ(SEEncrypt(&rsaPub, std::string("x"), rsaCipher), 0);
  EXPECT_EQ(SEDecrypt(&priv, rsaCipher, out), -1);
  EXPECT_EQ(out, "untouched");
}

TEST(Sm2Generate, PairsThatWork) {
  BKey pub, priv;
  ASSERT_EQ(SESM2GenerateKey(pub, priv), 0);
  EXPECT_EQ(pub.Alg(), BKEY_ALG_SM2);
  EXPECT_EQ(pub.Type(), BKEY_TYPE_PUBLIC);
  EXPECT_EQ(priv.Type(), BKEY_TYPE_PRIVATE);
  EXPECT_EQ(pub.Dump().size(), 65u);
  EXPECT_EQ(priv.CheckPair(pub), BKEY_TYPE_PRIVATE);
  EXPECT_TRUE(SEVerify(&pub, "data", SESign(&priv, "data", BDIGEST_SM3), BDIGEST_SM3));
  BKey pub2, priv2;
  SESM2GenerateKey(pub2, priv2);
  EXPECT_NE(pub2.Dump(), pub.Dump());
}

}  // namespace
