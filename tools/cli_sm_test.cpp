// The national algorithms through the tool: SM2 keys in the forms OpenSSL 3
// writes, signatures with a user identity, GM/T 0009 cipher texts, SM3,
// HMAC-SM3 and SM4; checked against OpenSSL itself (its library on both
// systems, its command line on Linux) and against wrong input.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qlcrypt/crypto/primitives.h"
#include "testsupport/crypto_helpers.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Case;
using cli_testing::Cli;
using cli_testing::Outcome;
using testing_support::bioBytes;
using testing_support::hex;

using PKey = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)>;

class CliSm : public Cli {
 protected:
  // The tool's signature of data under key, and whether it verifies.
  Outcome sign(const std::string &key, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args{"crypto", "sign", "--alg", "sm2", "--private-key", key, "-i", "data", "-o", "sig"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  Outcome verify(const std::string &key, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args{"crypto", "verify", "--alg", "sm2", "--public-key", key, "-i", "data", "-s", "sig"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
};

TEST_F(CliSm, GeneratedKeysSignVerifyEncryptAndDecrypt) {
  put("data", std::string("payment order 0001: 1000.00 CNY\0\xff", 34));
  for (bool pem : {false, true}) {
    SCOPED_TRACE(pem ? "PEM" : "DER");
    std::vector<std::string> args{"crypto", "genkey", "--alg", "sm2", "--public-out", "pub", "--private-out", "key"};
    if (pem) args.push_back("--pem");
    Outcome g = run(args);
    ASSERT_EQ(0, g.status) << g.err;
    if (pem) {
      EXPECT_EQ(0u, get("pub").find("-----BEGIN PUBLIC KEY-----"));
      EXPECT_EQ(0u, get("key").find("-----BEGIN EC PRIVATE KEY-----"));
    } else {
      // SEC1 with the curve and the public key; SubjectPublicKeyInfo.
      std::string der = get("key"), spki = get("pub");
      const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
      PKey k(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())), &EVP_PKEY_free);
      ASSERT_TRUE(k);
      EXPECT_EQ(der, BKey(BKEY_ALG_SM2, BKEY_TYPE_PRIVATE, der).Dump());
      p = reinterpret_cast<const unsigned char *>(spki.data());
      PKey pk(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())), &EVP_PKEY_free);
      ASSERT_TRUE(pk);
      EXPECT_EQ(1, EVP_PKEY_eq(k.get(), pk.get()));
    }
#if !defined(_WIN32)  // owner-only by POSIX permissions; Windows keeps the folder's access list
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(file("key")).permissions() & std::filesystem::perms::all);
#endif

    ASSERT_EQ(0, sign("key").status);
    EXPECT_EQ("signature valid\n", verify("pub").out);
    EXPECT_EQ(1, verify("pub", {"--id", "ALICE123@YAHOO.COM"}).status);  // Z covers the identity
    ASSERT_EQ(0, sign("key", {"--id", "ALICE123@YAHOO.COM"}).status);
    EXPECT_EQ(0, verify("pub", {"--id", "ALICE123@YAHOO.COM"}).status);
    EXPECT_EQ(1, verify("pub").status);
    const std::string longest(8190, 'i');  // the longest identity OpenSSL takes
    ASSERT_EQ(0, sign("key", {"--id", longest}).status);
    EXPECT_EQ(0, verify("pub", {"--id", longest}).status);
    std::string sig = get("sig");
    ASSERT_EQ(0, run({"crypto", "sign", "--alg", "sm2", "--digest", "sm3", "--private-key", "key", "-i", "data",
                      "-o", "sig"}).status);
    EXPECT_NE(sig, get("sig"));  // SM2 signatures are randomised
    cases({{{"crypto", "verify", "--alg", "sm2", "--public-key", "pub", "-s", "sig"}, "changed", 1, "", "not valid"}});

    Outcome c = run({"crypto", "encrypt", "--alg", "sm2", "--public-key", "pub", "-i", "data", "-o", "cipher"});
    ASSERT_EQ(0, c.status) << c.err;
    std::string cipher = get("cipher");
    EXPECT_LE(cipher.size(), get("data").size() + 116);
    EXPECT_EQ(0x30, static_cast<unsigned char>(cipher[0]));  // GM/T 0009: a SEQUENCE
    EXPECT_EQ(get("data"), run({"crypto", "decrypt", "--alg", "sm2", "--private-key", "key", "-i", "cipher"}).out);
    cipher[cipher.size() - 1] ^= 1;
    put("altered", cipher);
    cases({{{"crypto", "decrypt", "--alg", "sm2", "--private-key", "key", "-i", "altered"}, "", 1, "", "SM2 decryption failed"}});
  }
}

TEST_F(CliSm, KeysInOpenSslsOwnForms) {
  PKey k(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), &EVP_PKEY_free);
  ASSERT_TRUE(k);
  EVP_PKEY *p = k.get();
  unsigned char point[65];
  size_t pointLen = 0;
  ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(p, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &pointLen));
  const std::vector<std::pair<std::string, std::string>> privates{
      {"pkcs8.pem", bioBytes([p](BIO *b) { return PEM_write_bio_PrivateKey(b, p, nullptr, nullptr, 0, nullptr, nullptr); })},
      {"pkcs8.der", bioBytes([p](BIO *b) { return i2d_PKCS8PrivateKey_bio(b, p, nullptr, nullptr, 0, nullptr, nullptr); })},
      {"sec1.pem", bioBytes([p](BIO *b) {
         return PEM_write_bio_PrivateKey_traditional(b, p, nullptr, nullptr, 0, nullptr, nullptr);
       })},
      {"sec1.der", bioBytes([p](BIO *b) { return i2d_PrivateKey_bio(b, p); })},
  };
  const std::vector<std::pair<std::string, std::string>> publics{
      {"spki.pem", bioBytes([p](BIO *b) { return PEM_write_bio_PUBKEY(b, p); })},
      {"spki.der", bioBytes([p](BIO *b) { return i2d_PUBKEY_bio(b, p); })},
      {"point", std::string(reinterpret_cast<char *>(point), pointLen)},
  };
  ASSERT_EQ(0u, privates[0].second.find("-----BEGIN PRIVATE KEY-----"));
  ASSERT_EQ(0u, privates[2].second.find("-----BEGIN EC PRIVATE KEY-----"));
  for (const auto &f : privates) put(f.first, f.second);
  for (const auto &f : publics) put(f.first, f.second);
  put("data", "pay 100.00");

  for (const auto &priv : privates) {
    Outcome s = sign(priv.first);
    ASSERT_EQ(0, s.status) << priv.first << ": " << s.err;
    for (const auto &pub : publics) EXPECT_EQ(0, verify(pub.first).status) << priv.first << " / " << pub.first;
    // OpenSSL checks it with the default identity.
    std::string sig = get("sig"), data = get("data");
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> pc(EVP_PKEY_CTX_new(p, nullptr), &EVP_PKEY_CTX_free);
    ASSERT_EQ(1, EVP_PKEY_CTX_set1_id(pc.get(), BSM2_DEFAULT_ID, 16));
    EVP_MD_CTX_set_pkey_ctx(md.get(), pc.get());
    ASSERT_EQ(1, EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, p));
    EXPECT_EQ(1, EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                                  reinterpret_cast<const unsigned char *>(data.data()), data.size()))
        << priv.first;
  }
  // OpenSSL's cipher text, opened by the tool.
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> ec(EVP_PKEY_CTX_new(p, nullptr), &EVP_PKEY_CTX_free);
  ASSERT_EQ(1, EVP_PKEY_encrypt_init(ec.get()));
  const std::string plain = "the key of the day";
  unsigned char cipher[256];
  size_t cipherLen = sizeof cipher;
  ASSERT_EQ(1, EVP_PKEY_encrypt(ec.get(), cipher, &cipherLen, reinterpret_cast<const unsigned char *>(plain.data()),
                                plain.size()));
  put("cipher", std::string(reinterpret_cast<char *>(cipher), cipherLen));
  EXPECT_EQ(plain, run({"crypto", "decrypt", "--alg", "sm2", "--private-key", "pkcs8.der", "-i", "cipher"}).out);
}

TEST_F(CliSm, Sm3AndHmacSm3) {
  put("abc", "abc");
  put("mac.key", "a key for HMAC-SM3");
  put("message", std::string(100000, 'm'));
  cases({
      {{"crypto", "digest", "--alg", "sm3", "abc"}, "", 0,
       "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0\n", ""},
      // 64 bytes, the second vector of the standard.
      {{"crypto", "digest", "--alg", "sm3"},
       "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd", 0,
       "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732\n", ""},
      {{"crypto", "hmac", "--alg", "sm3", "--key-file", "mac.key", "message"}, "", 0,
       hex(SEHMAC_SM3("a key for HMAC-SM3", std::string(100000, 'm'))) + "\n", ""},
  });
  EXPECT_EQ(SEDigest("abc", BDIGEST_SM3), run({"crypto", "digest", "--alg", "sm3", "--raw", "abc"}).out);
}

TEST_F(CliSm, Sm4Modes) {
  put("sm4.key", "0123456789abcdef");
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i * 7 + 3);
    put("plain", plain);
    for (const char *mode : {"cbc", "ofb8"}) {
      SCOPED_TRACE(std::string(mode) + " " + std::to_string(n));
      Outcome c = run({"crypto", "encrypt", "--alg", "sm4", "--mode", mode, "--key-file", "sm4.key", "plain", "-o", "c"});
      ASSERT_EQ(0, c.status) << c.err;
      bool cbc = std::string(mode) == "cbc";
      EXPECT_EQ(cbc ? 16 * (n / 16 + 1) : n, get("c").size());
      if (n > 0) {
        EXPECT_NE(plain.substr(0, 16), get("c").substr(0, 16));
      }
      EXPECT_EQ(plain, run({"crypto", "decrypt", "--alg", "sm4", "--mode", mode, "--key-file", "sm4.key", "c"}).out);
    }
  }
  // CBC is the default mode, and is OpenSSL's SM4-CBC from the SM4_IV
  // setting (default "morning morning ").
  put("plain", "secret message\n");
  ASSERT_EQ(0, run({"crypto", "encrypt", "--alg", "sm4", "--key-file", "sm4.key", "plain", "-o", "c"}).status);
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  unsigned char out[64];
  int a = 0, b = 0;
  ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, reinterpret_cast<const unsigned char *>("0123456789abcdef"),
                                  reinterpret_cast<const unsigned char *>("morning morning ")));
  ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), out, &a, reinterpret_cast<const unsigned char *>("secret message\n"), 15));
  ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), out + a, &b));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(a + b)), get("c"));

  std::string c = get("c");
  put("short", c.substr(0, 15));
  c[15] ^= 1;  // the padding no longer holds
  put("altered", c);
  cases({
      {{"crypto", "decrypt", "--alg", "sm4", "--key-file", "sm4.key", "short"}, "", 1, "", "16-byte blocks"},
      {{"crypto", "decrypt", "--alg", "sm4", "--key-file", "sm4.key", "altered"}, "", 1, "", "padding"},
  });
  Outcome iv = run({"crypto", "encrypt", "--alg", "sm4", "--key-file", "sm4.key", "plain"}, "", {{"QLCRYPT_SM4_IV", "short"}});
  EXPECT_EQ(1, iv.status);
  EXPECT_NE(std::string::npos, iv.err.find("SM4_IV")) << iv.err;
}

TEST_F(CliSm, WrongKeysAndOptionsAreNamed) {
  ASSERT_EQ(0, run({"crypto", "genkey", "--alg", "sm2", "--public-out", "sm2.pub", "--private-out", "sm2.key"}).status);
  ASSERT_EQ(0, run({"crypto", "genkey", "--bits", "1024", "--public-out", "rsa.pub", "--private-out", "rsa.key"}).status);
  PKey p256(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  EVP_PKEY *e = p256.get();
  put("p256.pem", bioBytes([e](BIO *b) { return PEM_write_bio_PrivateKey(b, e, nullptr, nullptr, 0, nullptr, nullptr); }));
  put("p256.pub", bioBytes([e](BIO *b) { return PEM_write_bio_PUBKEY(b, e); }));
  put("data", "pay");
  put("sig", std::string(70, 's'));
  put("empty", "");
  put("offcurve", "\x04" + std::string(64, '\x01'));  // a point not on the curve
  for (size_t n : {0u, 8u, 15u, 17u, 32u}) put("sm4-" + std::to_string(n), std::string(n, 'k'));
  const std::string sm2Hint = "it holds an SM2 key: use --alg sm2", rsaHint = "it holds an RSA key: use --alg rsa";
  std::vector<Case> cs{
      // A key of the other algorithm.
      {{"crypto", "sign", "--alg", "rsa", "--private-key", "sm2.key", "data"}, "", 1, "", "no RSA private key in sm2.key (" + sm2Hint},
      {{"crypto", "verify", "--alg", "rsa", "--public-key", "sm2.pub", "data", "-s", "sig"}, "", 1, "", "no RSA public key in sm2.pub (" + sm2Hint},
      {{"crypto", "encrypt", "--alg", "rsa", "--public-key", "sm2.pub", "data"}, "", 1, "", sm2Hint},
      {{"crypto", "sign", "--alg", "sm2", "--private-key", "rsa.key", "data"}, "", 1, "", "no SM2 private key in rsa.key (" + rsaHint},
      {{"crypto", "verify", "--alg", "sm2", "--public-key", "rsa.pub", "data", "-s", "sig"}, "", 1, "", rsaHint},
      {{"crypto", "decrypt", "--alg", "sm2", "--private-key", "rsa.key", "data"}, "", 1, "", rsaHint},
      {{"crypto", "sign", "--alg", "sm2", "--private-key", "p256.pem", "data"}, "", 1, "", "no SM2 private key in p256.pem"},
      {{"crypto", "verify", "--alg", "sm2", "--public-key", "p256.pub", "data", "-s", "sig"}, "", 1, "", "no SM2 public key"},
      {{"crypto", "verify", "--alg", "sm2", "--public-key", "sm2.key", "data", "-s", "sig"}, "", 1, "", "no SM2 public key"},
      {{"crypto", "verify", "--alg", "sm2", "--public-key", "offcurve", "data", "-s", "sig"}, "", 1, "",
       "no usable SM2 key in offcurve: public key load err"},
      // Options that do not fit the algorithm.
      {{"crypto", "sign", "--alg", "sm2", "--digest", "sha1", "--private-key", "sm2.key", "data"}, "", 2, "", "sm3"},
      {{"crypto", "sign", "--digest", "sm3", "--private-key", "rsa.key", "data"}, "", 2, "", "--alg sm2"},
      {{"crypto", "sign", "--id", "someone", "--private-key", "rsa.key", "data"}, "", 2, "", "--id is for SM2"},
      {{"crypto", "sign", "--alg", "sm2", "--id", std::string(8191, 'i'), "--private-key", "sm2.key", "data"}, "", 2, "", "8190"},
      {{"crypto", "genkey", "--alg", "sm2", "--bits", "1024", "--public-out", "p", "--private-out", "k"}, "", 2, "", "--bits"},
      {{"crypto", "encrypt", "--alg", "sm2", "--private-key", "sm2.key", "data"}, "", 2, "", "--public-key"},
      {{"crypto", "decrypt", "--alg", "sm2", "--public-key", "sm2.pub", "data"}, "", 2, "", "--private-key"},
      {{"crypto", "encrypt", "--alg", "sm2", "--public-key", "sm2.pub", "--key-file", "sm4-16", "data"}, "", 2, "", "--key-file"},
      {{"crypto", "encrypt", "--alg", "des", "--mode", "cbc", "--key-file", "sm4-8", "data"}, "", 2, "", "--mode is for SM4"},
      {{"crypto", "encrypt", "--alg", "sm4", "--mode", "ecb", "--key-file", "sm4-16", "data"}, "", 2, "", "--mode"},
      {{"crypto", "encrypt", "--alg", "sm4", "data"}, "", 2, "", "--key-file"},
      // Input the library would refuse without saying why.
      {{"crypto", "encrypt", "--alg", "sm2", "--public-key", "sm2.pub", "empty"}, "", 1, "", "input is empty"},
      {{"crypto", "decrypt", "--alg", "sm2", "--private-key", "sm2.key", "data"}, "", 1, "", "SM2 decryption failed"},
      {{"crypto", "verify", "--alg", "sm2", "--public-key", "sm2.pub", "data", "-s", "sig"}, "", 1, "", "not valid"},
  };
  for (size_t n : {0u, 8u, 15u, 17u, 32u}) {
    std::string name = "sm4-" + std::to_string(n);
    for (const char *dir : {"encrypt", "decrypt"})
      cs.push_back({{"crypto", dir, "--alg", "sm4", "--key-file", name, "data"}, "", 1, "",
                    "the SM4 key of " + name + " has " + std::to_string(n) + " bytes; an SM4 key has 16"});
  }
  cases(cs);
}

#if !defined(_WIN32)
// OpenSSL's command line, a program of the Linux build machine: keys it
// makes used by the tool, and each side's signatures and cipher texts
// checked or opened by the other.
// token enrol and token request take the algorithm of the new key pairs.
TEST_F(CliSm, TokenEnrolAndRequestTakeTheKeyAlgorithm) {
  put("root.der", fixture("root.der"));
  put("root_key.der", fixture("root_key.der"));
  ASSERT_EQ(0, run({"token", "init", "--number", "6200000000000007"}).status);
  cases({
      {{"token", "enrol", "--alg", "dsa", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--cn", "Li Si"},
       "", 2, "", "dsa"},
  });
  Outcome e = run({"token", "enrol", "--alg", "sm2", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--cn",
                   "Li Si"},
                  "", {{"QLCRYPT_PIN", kFactoryPin}});
  ASSERT_EQ(0, e.status) << e.err;
  ASSERT_EQ(0, run({"token", "cert", "-o", "mine.der"}).status);
  Outcome shown = run({"cert", "show", "mine.der"});
  EXPECT_NE(std::string::npos, shown.out.find("-bit SM2 04")) << shown.out;
  Outcome sig = run({"token", "sign", "-i", "mine.der", "-o", "mine.sig"}, "", {{"QLCRYPT_PIN", kFactoryPin}});
  ASSERT_EQ(0, sig.status) << sig.err;
  Outcome verified = run({"token", "verify", "-i", "mine.der", "-s", "mine.sig", "--cert", "mine.der"});
  EXPECT_EQ(0, verified.status) << verified.err;
  // A renewal request of the other algorithm: an RSA request from the SM2 token.
  Outcome req = run({"token", "request", "--alg", "rsa", "-o", "req.der"}, "", {{"QLCRYPT_PIN", kFactoryPin}});
  EXPECT_EQ(0, req.status) << req.err;
  EXPECT_FALSE(get("req.der").empty());
}

class CliSmOpenssl : public CliSm {
 protected:
  void SetUp() override {
    if (std::system("openssl list -public-key-algorithms 2>/dev/null | grep -qi sm2") != 0)
      GTEST_SKIP() << "the openssl tool offers no SM2";
  }
  bool openssl(const std::string &args) const {
    return std::system(("cd '" + dir.path() + "' && openssl " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
};

TEST_F(CliSmOpenssl, BothWays) {
  ASSERT_TRUE(openssl("genpkey -algorithm SM2 -out key.pem"));
  ASSERT_TRUE(openssl("pkey -in key.pem -pubout -out pub.pem"));
  ASSERT_TRUE(openssl("pkey -in key.pem -outform DER -out key.der"));
  ASSERT_TRUE(openssl("pkey -in key.pem -pubout -outform DER -out pub.der"));
  put("data", "payment order 0002: 2000.00 CNY");
  const std::string check = "pkeyutl -verify -pubin -inkey pub.pem -rawin -digest sm3 -in data -sigfile sig -pkeyopt ";
  for (const char *key : {"key.pem", "key.der"}) {
    SCOPED_TRACE(key);
    // The tool's signatures, checked by OpenSSL, with the identity each side names.
    ASSERT_EQ(0, sign(key).status);
    EXPECT_TRUE(openssl(check + "distid:1234567812345678"));
    EXPECT_FALSE(openssl(check + "distid:ALICE123@YAHOO.COM"));
    ASSERT_EQ(0, sign(key, {"--id", "ALICE123@YAHOO.COM"}).status);
    EXPECT_TRUE(openssl(check + "distid:ALICE123@YAHOO.COM"));
  }
  // OpenSSL's signature, checked by the tool.
  ASSERT_TRUE(openssl("pkeyutl -sign -inkey key.pem -rawin -digest sm3 -in data -out sig -pkeyopt distid:1234567812345678"));
  for (const char *pub : {"pub.pem", "pub.der"}) EXPECT_EQ("signature valid\n", verify(pub).out) << pub;
  // Cipher texts both ways.
  ASSERT_TRUE(openssl("pkeyutl -encrypt -pubin -inkey pub.pem -in data -out cipher"));
  EXPECT_EQ(get("data"), run({"crypto", "decrypt", "--alg", "sm2", "--private-key", "key.pem", "-i", "cipher"}).out);
  ASSERT_EQ(0, run({"crypto", "encrypt", "--alg", "sm2", "--public-key", "pub.der", "-i", "data", "-o", "ours"}).status);
  ASSERT_TRUE(openssl("pkeyutl -decrypt -inkey key.pem -in ours -out opened"));
  EXPECT_EQ(get("data"), get("opened"));
  // The tool's keys, read by OpenSSL.
  ASSERT_EQ(0, run({"crypto", "genkey", "--alg", "sm2", "--pem", "--public-out", "tpub.pem", "--private-out", "tkey.pem"}).status);
  EXPECT_TRUE(openssl("ec -in tkey.pem -check -noout"));
  ASSERT_TRUE(openssl("pkeyutl -sign -inkey tkey.pem -rawin -digest sm3 -in data -out sig -pkeyopt distid:1234567812345678"));
  EXPECT_EQ(0, verify("tpub.pem").status);
  ASSERT_EQ(0, sign("tkey.pem").status);
  EXPECT_TRUE(openssl("pkeyutl -verify -pubin -inkey tpub.pem -rawin -digest sm3 -in data -sigfile sig -pkeyopt "
                      "distid:1234567812345678"));
}
#endif

}  // namespace
