// Keys and tokens as people have them: keys in the forms OpenSSL 3 writes,
// one input convention on every command, certificate files without a
// token, the token library that is selected, a lasting language.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "testsupport/crypto_helpers.h"
#include "testsupport/emulator.h"
#include "testsupport/token_fixture.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Case;
using cli_testing::Cli;
using cli_testing::Outcome;
using testing_support::bioBytes;

class CliKeys : public Cli {};

// An SM2 private key as OpenSSL 3.0's "openssl ec" writes it: SEC1 under a
// label of its own.
std::string sm2Sec1Pem(EVP_PKEY *k) {
  std::string sec1 = bioBytes([k](BIO *b) { return i2d_PrivateKey_bio(b, k); });
  return bioBytes([&](BIO *b) {
    return PEM_write_bio(b, "SM2 PRIVATE KEY", "", reinterpret_cast<const unsigned char *>(sec1.data()),
                         static_cast<long>(sec1.size())) > 0;
  });
}

TEST_F(CliKeys, KeysInOpenSslsOwnFormsAreRead) {
  testing_support::PKey key = testing_support::newRsaKey(1024);
  EVP_PKEY *k = key.get();
  put("pkcs8.pem", bioBytes([k](BIO *b) { return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); }));
  put("spki.pem", bioBytes([k](BIO *b) { return PEM_write_bio_PUBKEY(b, k); }));
  put("pkcs8.der", bioBytes([k](BIO *b) { return i2d_PKCS8PrivateKey_bio(b, k, nullptr, nullptr, 0, nullptr, nullptr); }));
  put("spki.der", bioBytes([k](BIO *b) { return i2d_PUBKEY_bio(b, k); }));
  put("pkcs1.der", testing_support::derOfKey(k));
  ASSERT_EQ(0u, get("pkcs8.pem").find("-----BEGIN PRIVATE KEY-----"));
  ASSERT_EQ(0u, get("spki.pem").find("-----BEGIN PUBLIC KEY-----"));
  put("order", "pay 100.00");

  ASSERT_EQ(0, run({"crypto", "sign", "--private-key", "pkcs1.der", "-i", "order", "-o", "pkcs1.sig"}).status);
  for (const char *priv : {"pkcs8.pem", "pkcs8.der"}) {
    Outcome s = run({"crypto", "sign", "--private-key", priv, "-i", "order", "-o", "s"});
    ASSERT_EQ(0, s.status) << priv << ": " << s.err;
    EXPECT_EQ(get("pkcs1.sig"), get("s")) << priv;  // PKCS#1 v1.5 signatures are deterministic
  }
  for (const char *pub : {"spki.pem", "spki.der"}) {
    EXPECT_EQ(0, run({"crypto", "verify", "--public-key", pub, "-i", "order", "-s", "pkcs1.sig"}).status) << pub;
    ASSERT_EQ(0, run({"crypto", "encrypt", "--alg", "rsa", "--public-key", pub, "-i", "order", "-o", "c"}).status);
    EXPECT_EQ("pay 100.00", run({"crypto", "decrypt", "--alg", "rsa", "--private-key", "pkcs8.pem", "-i", "c"}).out);
  }
  // A key of another kind is named as such.
  testing_support::PKey ec(EVP_EC_gen("P-256"));
  EVP_PKEY *e = ec.get();
  put("ec.pem", bioBytes([e](BIO *b) { return PEM_write_bio_PrivateKey(b, e, nullptr, nullptr, 0, nullptr, nullptr); }));
  cases({{{"crypto", "sign", "--private-key", "ec.pem", "-i", "order"}, "", 1, "", "no RSA private key"}});
}

TEST_F(CliKeys, TheSec1PemOfAnSm2KeyIsReadWhereverAPrivateKeyIs) {
  testing_support::PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  ASSERT_TRUE(key);
  EVP_PKEY *k = key.get();
  put("sm2.pem", sm2Sec1Pem(k));
  ASSERT_EQ(0u, get("sm2.pem").find("-----BEGIN SM2 PRIVATE KEY-----\n"));
  put("sm2pub.pem", bioBytes([k](BIO *b) { return PEM_write_bio_PUBKEY(b, k); }));
  put("order", "pay 100.00");
  ASSERT_EQ(0, run({"crypto", "sign", "--alg", "sm2", "--private-key", "sm2.pem", "-i", "order", "-o", "s"}).status);
  EXPECT_EQ(0, run({"crypto", "verify", "--alg", "sm2", "--public-key", "sm2pub.pem", "-i", "order", "-s", "s"}).status);
  ASSERT_EQ(0, run({"crypto", "encrypt", "--alg", "sm2", "--public-key", "sm2pub.pem", "-i", "order", "-o", "c"}).status);
  EXPECT_EQ("pay 100.00", run({"crypto", "decrypt", "--alg", "sm2", "--private-key", "sm2.pem", "-i", "c"}).out);

  // A CA key in that form issues; a CA key that is no key is told as such.
  enrolToken();
  put("sm2_root.der", fixture("sm2_root.der"));
  {
    std::string der = fixture("sm2_root_key.der");
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
    testing_support::PKey ca(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(ca);
    put("ca.pem", sm2Sec1Pem(ca.get()));
  }
  ASSERT_EQ(0, run({"token", "request", "-o", "req"}, "", {{"QLCRYPT_PIN", kFactoryPin}}).status);
  put("garbage.key", "not a key at all");
  put("garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  cases({
      {{"token", "issue", "--ca-key", "ca.pem", "--ca-cert", "sm2_root.der", "--request", "req", "-o", "sign.der"}, "", 0, "", ""},
      {{"token", "issue", "--ca-key", "garbage.key", "--ca-cert", "root.der", "--request", "req"}, "", 1, "",
       "the CA key garbage.key cannot be read: a private key is read as RSA (PKCS#1 or PKCS#8) or SM2"},
      {{"token", "enrol", "--force", "--ca-key", "garbage.pem", "--ca-cert", "root.der", "--cn", "x"}, "", 1, "",
       "the CA key garbage.pem cannot be read"},
  });
  Outcome still = run({"token", "field", "subject", "CN"});
  EXPECT_EQ("Li Si\n", still.out) << still.err;  // the refused enrolment left the token as it was
}

TEST_F(CliKeys, AnMd5SignatureIsItsBytesAndOnlyCodePageTextIsSigned) {
  if (testing_support::underEmulator() || std::string(QLCRYPT_OPENSSL_PROGRAM).empty())
    GTEST_SKIP() << "the openssl program of the build machine is needed";
  enrolToken();
  ASSERT_EQ(0, run({"token", "cert", "--pem", "-o", "mine.pem"}).status);
  auto openssl = [&](const std::vector<std::string> &args) {
    testing_support::Program p{QLCRYPT_OPENSSL_PROGRAM, args, dir.path(), "", file(".openssl.out"), file(".openssl.err"), {}};
    return testing_support::runProgram(p);
  };
  ASSERT_EQ(0, openssl({"x509", "-in", "mine.pem", "-pubkey", "-noout", "-out", "pub.pem"}));
  std::map<std::string, std::string> pin{{"QLCRYPT_PIN", kFactoryPin}};
  // Text of the code page: ASCII, and GBK Chinese.
  for (const std::string &text : {std::string("pay 100.00"), std::string("\xd6\xa7\xb8\xb6 100")}) {
    put("order", text);
    Outcome raw = run({"token", "md5sign", "-i", "order", "-o", "order.sig"}, "", pin);
    ASSERT_EQ(0, raw.status) << raw.err;
    EXPECT_EQ(128u, get("order.sig").size());  // a 1024-bit RSA signature
    EXPECT_EQ(0, openssl({"dgst", "-md5", "-verify", "pub.pem", "-signature", "order.sig", "order"})) << get(".openssl.out");
    Outcome hex = run({"token", "md5sign", "--hex", "-i", "order"}, "", pin);
    EXPECT_EQ(testing_support::hex(get("order.sig")) + "\n", hex.out);
  }
  // Bytes that the code page would give back as others: refused before
  // the PIN is asked for.
  for (const std::string &bytes : {std::string("ab\xff" "cd"), std::string("ab\xb0"), std::string("\x81\x30\x81\x30")}) {
    put("bytes", bytes);
    cases({{{"token", "md5sign", "-i", "bytes"}, "", 1, "", "sign bytes with token sign"}});
  }
}

TEST_F(CliKeys, EveryInputIsGivenWithDashIOrAsTheArgument) {
  put("data", std::string("some\0bytes\xff", 11));
  put("mac.key", "key");
  put("des.key", "12345678");
  put("root.der", fixture("root.der"));
  put("client.ini", "[S]\nk=v\n");
  put("app.properties", "k=v\n");
  const std::vector<std::vector<std::string>> commands{
      {"crypto", "digest"},
      {"crypto", "hmac", "--key-file", "mac.key"},
      {"crypto", "encrypt", "--alg", "des", "--key-file", "des.key"},
      {"codec", "base64", "encode"},
      {"codec", "lzw", "compress"},
      {"codec", "bcd"},
      {"codec", "checksum"},
      {"config", "ini"},
      {"config", "properties"},
      {"cert", "show"},
  };
  for (const auto &c : commands) {
    std::string input = c[0] == "cert" ? "root.der" : c[0] == "config" ? (c[1] == "ini" ? "client.ini" : "app.properties") : "data";
    std::vector<std::string> withI = c, positional = c;
    withI.insert(withI.end(), {"-i", input});
    positional.push_back(input);
    Outcome a = run(withI), b = run(positional);
    EXPECT_EQ(0, a.status) << c[1] << ": " << a.err;
    EXPECT_EQ(0, b.status) << c[1] << ": " << b.err;
    EXPECT_TRUE(a.out == b.out && !a.out.empty()) << c[1];
  }
}

TEST_F(CliKeys, ACertificateFileNeedsNoToken) {
  enrolToken();
  put("order", "pay");
  std::map<std::string, std::string> pin{{"QLCRYPT_PIN", kFactoryPin}};
  ASSERT_EQ(0, run({"token", "sign", "order", "-o", "order.sig"}, "", pin).status);
  ASSERT_EQ(0, run({"token", "cert", "--pem", "-o", "mine.pem"}).status);
  std::string publicKey = run({"token", "field", "publicKey"}).out;
  // Without any token present.
  env["QLCRYPT_TOKEN_DIR"] = file("no-tokens");
  ASSERT_EQ(1, run({"token", "number"}).status);
  cases({
      {{"token", "verify", "--cert", "mine.pem", "-i", "order", "-s", "order.sig"}, "", 0, "signature valid\n", ""},
      {{"token", "verify", "--cert", "mine.pem", "-s", "order.sig"}, "changed", 1, "", ""},
      {{"token", "field", "--cert", "mine.pem", "subject", "CN"}, "", 0, "Li Si\n", ""},
      {{"token", "field", "--cert", "mine.pem", "publicKey"}, "", 0, publicKey, ""},
      {{"token", "field", "--cert", "mine.pem", "colour"}, "", 1, "", "no field colour"},
  });
}

TEST_F(CliKeys, TokenCommandsFollowTheSelectedTokenLibrary) {
  enrolToken();
  ASSERT_EQ("6200000000000001\n", run({"token", "list"}).out);
  ASSERT_EQ("[\"6200000000000001\"]\n", run({"token", "list", "--json"}).out);
  env["QLCRYPT_TOKEN_LIBRARY"] = QLCRYPT_P11TOKEN_FILE;
  env["QLCRYPT_TOKEN_MODULE"] = file("no-such-module.so");
  // The software tokens are not what this library sees, and a module that
  // cannot be loaded is no empty list: it is named, with the reason.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"token", "list"}, {"token", "state"}, {"token", "cert"}, {"token", "number"}}) {
    Outcome r = run(args);
    EXPECT_EQ(1, r.status) << args[1];
    EXPECT_EQ("", r.out) << args[1];
    EXPECT_NE(std::string::npos, r.err.find("token module cannot be loaded: " + file("no-such-module.so") + ": "))
        << r.err;
  }
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"token", "init"},
           {"token", "remove", "--number", "6200000000000001", "--force"},
           {"token", "enrol", "--number", "6200000000000001", "--ca-key", "root_key.der", "--ca-cert", "root.der",
            "--cn", "x", "--force"}}) {
    Outcome r = run(args, "", {{"QLCRYPT_PIN", kFactoryPin}});
    EXPECT_EQ(1, r.status) << args[1];
    EXPECT_NE(std::string::npos, r.err.find("software tokens only")) << r.err;
  }
  env.erase("QLCRYPT_TOKEN_LIBRARY");
  EXPECT_EQ("6200000000000001\n", run({"token", "list"}).out);  // still there
}

TEST_F(CliKeys, ATokenLibraryThatCannotBeLoadedIsNamedWithTheReason) {
  enrolToken();
  put("lib.so", "no library");
  struct LibraryCase {
    std::string setting, told;
  };
  for (const LibraryCase &c : std::vector<LibraryCase>{
           {"libnothere.so.1", "the token library libnothere.so.1 (looked for in the loader's search path) cannot be loaded"},
           {file("lib.so"), "the token library " + file("lib.so") + " cannot be loaded"},
           {QLCRYPT_CONFCRYPT_FILE, std::string("the token library ") + QLCRYPT_CONFCRYPT_FILE + " is no token library"}}) {
    env["QLCRYPT_TOKEN_LIBRARY"] = c.setting;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"token", "list"}, {"token", "state", "--json"}, {"token", "sign", "-i", "lib.so"}, {"token", "type"}}) {
      Outcome r = run(args, "", {{"QLCRYPT_PIN", kFactoryPin}});
      EXPECT_EQ(1, r.status) << c.setting << " " << args[1];
      EXPECT_NE(std::string::npos, r.err.find(c.told)) << r.err;
    }
  }
}

TEST_F(CliKeys, TheLanguageSettingLasts) {
  enrolToken();
  put("order", "pay");
  std::map<std::string, std::string> wrong{{"QLCRYPT_PIN", "000000"}, {"QLCRYPT_TOKEN_LANGUAGE", "eng"}};
  Outcome r = run({"token", "sign", "order"}, "", wrong);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("wrong PIN, 9 attempts left")) << r.err;
  EXPECT_EQ("eng\n", run({"token", "language"}, "", {{"QLCRYPT_TOKEN_LANGUAGE", "eng"}}).out);
  cases({
      {{"config", "lookup", "--app", "QLClient", "--language", "Klingon", "currency", "10"}, "", 2, "", "Klingon"},
  });
  Outcome bad = run({"token", "language"}, "", {{"QLCRYPT_TOKEN_LANGUAGE", "xx"}});
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("TOKEN_LANGUAGE")) << bad.err;
}

// Without the setting the token speaks the locale's language, in every
// message: the wrong PIN, the last try, the lock, and a token command that
// needs no PIN on a locked token.
TEST_F(CliKeys, TheTokenSpeaksTheSettingElseTheLocale) {
  struct LanguageCase {
    std::string setting, lcAll, lcMessages, lang, code;
  };
  for (const LanguageCase &c : std::vector<LanguageCase>{
           {"", "", "", "", "eng"},
           {"", "", "", "C.UTF-8", "eng"},
           {"", "", "", "zh_CN.UTF-8", "chn"},
           {"", "", "", "zh_TW.UTF-8", "fan"},
           {"", "", "", "zh_HK.Big5", "fan"},
           {"", "", "zh_TW.UTF-8", "zh_CN.UTF-8", "fan"},
           {"", "en_GB.UTF-8", "zh_TW.UTF-8", "zh_CN.UTF-8", "eng"},
           {"eng", "zh_CN.UTF-8", "", "zh_CN.UTF-8", "eng"},
           {"chn", "", "", "en_US.UTF-8", "chn"},
       }) {
    std::map<std::string, std::string> locale{{"QLCRYPT_TOKEN_LANGUAGE", c.setting},
                                              {"LC_ALL", c.lcAll},
                                              {"LC_MESSAGES", c.lcMessages},
                                              {"LANG", c.lang}};
    EXPECT_EQ(c.code + "\n", run({"token", "language"}, "", locale).out) << c.lang;
  }

  enrolToken();
  put("order", "pay");
  env["QLCRYPT_TOKEN_PIN_LIMIT"] = "3";
  env["LC_ALL"] = "";
  env["LC_MESSAGES"] = "";
  env["LANG"] = "zh_CN.UTF-8";
  env["QLCRYPT_TOKEN_LANGUAGE"] = "eng";
  env["QLCRYPT_PIN"] = "000000";
  cases({
      {{"token", "sign", "order"}, "", 1, "", "signing failed: wrong PIN, 2 attempts left"},
      {{"token", "sign", "order"}, "", 1, "", "signing failed: wrong PIN, 1 attempt left"},
  });
  Outcome last = run({"token", "sign", "order"});
  EXPECT_NE(std::string::npos, last.err.find("token locked: too many wrong PINs; ")) << last.err;
  Outcome afterwards = run({"token", "sign", "order"});
  EXPECT_NE(std::string::npos, afterwards.err.find("token locked: too many wrong PINs; ")) << afterwards.err;
  // Commands that need no PIN say the token is locked and what recovers it.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"token", "cert"}, {"token", "cert", "--enc"}, {"token", "verify", "-i", "order", "-s", "order"},
           {"token", "field", "subject", "CN"}, {"token", "envelope", "-i", "order"}}) {
    Outcome r = run(args);
    EXPECT_EQ(1, r.status) << args[1];
    EXPECT_NE(std::string::npos, r.err.find("the token is locked (too many wrong PINs): ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("issuer unlocks it")) << r.err;
  }
  env.erase("QLCRYPT_TOKEN_LANGUAGE");
  Outcome chinese = run({"token", "sign", "order"});
  EXPECT_NE(std::string::npos, chinese.err.find("令牌已锁定")) << chinese.err;
}

// With two tokens, --number chooses the one every command uses; a partner
// makes an envelope for its encryption certificate with openssl.
TEST_F(CliKeys, NumberChoosesTheTokenAndItsEncryptionCertificateTakesOpensslEnvelopes) {
  enrolToken("6200000000000001");
  enrolToken("6200000000000002");
  const std::string second = "6200000000000002";
  env["QLCRYPT_PIN"] = kFactoryPin;
  cases({
      {{"token", "number"}, "", 0, "6200000000000001\n", ""},
      {{"token", "number", "--number", second}, "", 0, second + "\n", ""},
      {{"token", "number", "--number", "99"}, "", 1, "", "no token present (no token numbered 99)"},
      {{"token", "state", "--number", "99", "--json"}, "", 1,
       "{\"error\": \"no token state: no token present (no token numbered 99)\"}\n", ""},
      {{"token", "cert", "--enc", "--pem", "--number", second, "-o", "enc.pem"}, "", 0, "", ""},
      {{"token", "cert", "--number", second, "-o", "sign.der"}, "", 0, "", ""},
      {{"token", "cert", "-o", "first.der"}, "", 0, "", ""},
  });
  EXPECT_NE(get("sign.der"), get("first.der"));
  put("order", "pay 100.00");
  ASSERT_EQ(0, run({"token", "sign", "--number", second, "-i", "order", "-o", "order.sig"}).status);
  EXPECT_EQ(0, run({"token", "verify", "--cert", "sign.der", "-i", "order", "-s", "order.sig"}).status);
  EXPECT_EQ(1, run({"token", "verify", "-i", "order", "-s", "order.sig"}).status);  // the first token's key
  EXPECT_EQ(0, run({"token", "verify", "--number", second, "-i", "order", "-s", "order.sig"}).status);

  if (testing_support::underEmulator() || std::string(QLCRYPT_OPENSSL_PROGRAM).empty())
    GTEST_SKIP() << "the openssl program of the build machine is needed";
  testing_support::Program openssl{QLCRYPT_OPENSSL_PROGRAM,
                                   {"cms", "-encrypt", "-binary", "-aes-256-cbc", "-outform", "DER", "-in", "order",
                                    "-out", "order.p7", "enc.pem"},
                                   dir.path(), "", file(".openssl.out"), file(".openssl.err"), {}};
  ASSERT_EQ(0, testing_support::runProgram(openssl)) << get(".openssl.err");
  Outcome opened = run({"token", "open", "--number", second, "-i", "order.p7"});
  EXPECT_EQ(0, opened.status) << opened.err;
  EXPECT_EQ("pay 100.00", opened.out);
  Outcome other = run({"token", "open", "-i", "order.p7"});
  EXPECT_EQ(1, other.status);
  EXPECT_NE(std::string::npos, other.err.find("made for another recipient, or damaged")) << other.err;
}

}  // namespace
