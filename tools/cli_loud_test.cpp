// Nothing succeeds that did nothing: a command that cannot do its work, or
// is given input the library would misread, fails with exit status 1 (2 for
// a wrong command line) and prints no result.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "testsupport/crypto_helpers.h"
#include "testsupport/token_fixture.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Case;
using cli_testing::Cli;
using cli_testing::Outcome;

class CliLoud : public Cli {};

TEST_F(CliLoud, ACipherWithoutAUsableKeyFails) {
  put("data", "secret data");
  put("one.key", "k");
  put("empty.key", "");
  for (const char *mode : {"encrypt", "decrypt"}) {
    for (const char *key : {"one.key", "empty.key"}) {
      Outcome r = run({"crypto", mode, "--alg", "rc4", "--key-file", key, "-i", "data"});
      EXPECT_EQ(1, r.status) << mode << " " << key;
      EXPECT_EQ("", r.out);
      EXPECT_NE(std::string::npos, r.err.find("at least 2")) << r.err;
    }
    Outcome r = run({"crypto", mode, "--alg", "rc4", "-i", "data"}, "", {{"QLCRYPT_RC4_DEFAULT_KEY", ""}});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("RC4_DEFAULT_KEY")) << r.err;
  }
}

TEST_F(CliLoud, StandardInputFeedsOneInputOnly) {
  enrolToken();
  put("pin", std::string(kFactoryPin) + "\n");
  put("abc", "abc");
  ASSERT_EQ(0, run({"token", "sign", "--pin-file", "pin", "-i", "abc", "-o", "abc.sig"}).status);
  const std::vector<std::vector<std::string>> commands{
      {"token", "sign", "--pin-file", "-", "-i", "-"},
      {"token", "sign", "--pin-file", "-"},
      {"token", "md5sign", "--pin-file", "-"},
      {"token", "open", "--pin-file", "-"},
      {"crypto", "verify", "--public-key", "-", "-s", "-"},
      {"crypto", "hmac", "--key-file", "-"},
      {"token", "verify", "-s", "-"},
  };
  for (const auto &args : commands) {
    Outcome r = run(args, std::string(kFactoryPin) + "\norder");
    EXPECT_EQ(2, r.status) << args[1] << " " << args[2] << ": " << r.err;
    EXPECT_EQ("", r.out) << args[1];
    EXPECT_NE(std::string::npos, r.err.find("standard input")) << r.err;
  }
}

// A self-signed CA certificate that expired yesterday.
std::string expiredRoot() {
  using namespace testing_support;
  PKey key = newRsaKey(1024);
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  X509_NAME *name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Old Root"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -2L * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), -1L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return derOfCert(cert.get());
}

TEST_F(CliLoud, AChainWithoutVerifiedIssuersFails) {
  for (const char *f : {"root.der", "inter.der", "leaf.der"}) put(f, fixture(f));
  std::string forged = fixture("leaf.der");
  forged.back() = static_cast<char>(forged.back() ^ 1);  // the last byte of the signature
  put("forged.der", forged);
  put("old.der", expiredRoot());
  cases({
      {{"cert", "chain", "leaf.der", "inter.der", "root.der"}, "", 0, "", ""},
      {{"cert", "chain", "leaf.der", "root.der"}, "", 1, "", "has no issuer in the chain"},
      {{"cert", "chain", "leaf.der"}, "", 1, "", "has no issuer in the chain"},
      {{"cert", "chain", "forged.der", "inter.der", "root.der"}, "", 1, "", "certificate 0"},
      {{"cert", "chain", "old.der"}, "", 1, "", "certificate 0 (CN=Old Root) has expired"},
  });
  Outcome missing = run({"cert", "chain", "leaf.der", "root.der"});
  EXPECT_NE(std::string::npos, missing.out.find("no issuer")) << missing.out;
  EXPECT_NE(std::string::npos, run({"cert", "chain", "old.der"}).out.find("expired")) << run({"cert", "chain", "old.der"}).out;
  EXPECT_NE(std::string::npos, run({"cert", "show", "old.der"}).out.find("expired"));
}

TEST_F(CliLoud, InputTheLibraryWouldMisreadIsRefused) {
  // Another compressor's stream (gzip) is not one of ours; the expander
  // makes bytes of it all the same.
  put("data.Z", testing_support::unhex("1f8b0800000000000003cb48cdc9c95728cf2fca4951c840b0b900790d368318000000"));
  std::string random;
  for (int i = 0; i < 300; ++i) random += static_cast<char>((i * 7919 + 13) % 251);
  put("random", random);
  cases({
      {{"amount", "currency-to-as400", "99999999999999999999"}, "", 1, "", "not a currency amount"},
      {{"amount", "currency-to-as400", "abc"}, "", 1, "", "not a currency amount"},
      {{"amount", "currency-to-as400", "9999999999999.99"}, "", 0, "999999999999999\n", ""},
      {{"amount", "currency-to-as400", "--lenient", "abc"}, "", 0, "0000000000abc00\n", ""},
      {{"amount", "as400-to-currency", "1234"}, "", 1, "", "not a host amount"},
      {{"amount", "as400-to-currency", "00000000001234N"}, "", 0, "-123.45\n", ""},
      {{"amount", "strf-to-currency", "1,23"}, "", 1, "", "not a formatted amount"},
      {{"amount", "strf-to-currency", "1,234.5"}, "", 0, "1234.5\n", ""},
      {{"amount", "inrt-to-as400", "12345.6"}, "", 1, "", "not a rate"},
      {{"amount", "to-currency", "12ab"}, "", 1, "", ""},
      {{"amount", "to-currency", "--lenient", "12ab"}, "", 0, "12.00\n", ""},
      {{"amount", "currency-to-strf", "-"}, "5\nfive\n", 1, "", "line 2"},
      {{"codec", "base64", "decode", "random"}, "", 1, "", "not Base64"},
      {{"codec", "base64", "decode"}, "YWJj\nZGVm\n", 0, "abcdef", ""},
      {{"codec", "base64", "decode"}, "YW=Jj", 1, "", "not Base64"},
      {{"codec", "base64", "decode", "--lenient"}, "Y!W!J!j", 0, "abc", ""},
      {{"codec", "lzw", "expand", "data.Z"}, "", 1, "", "not an LZW stream"},
      {{"codec", "lzw", "expand", "--lenient", "data.Z"}, "", 0, "", ""},
      {{"codec", "lzw", "expand"}, "\x30\xc0", 1, "", "not a whole LZW stream"},
  });
  EXPECT_EQ("", run({"amount", "currency-to-strf", "-"}, "5\nfive\n").out);
}

TEST_F(CliLoud, ContradictoryOrIncompleteCommandLinesAreUsageErrors) {
  put("abc", "abc");
  put("key", "key");
  put("root.der", fixture("root.der"));
  cases({
      {{"crypto", "digest", "--raw", "--hex", "abc"}, "", 2, "", "excludes"},
      {{"crypto", "digest", "--raw", "--base64", "abc"}, "", 2, "", "excludes"},
      {{"crypto", "hmac", "--key-file", "key", "--raw", "--hex", "abc"}, "", 2, "", "excludes"},
      {{"validate", "length", "abc"}, "", 2, "", "--min and --max"},
      {{"validate", "length", "abc", "--min", "1"}, "", 2, "", "--min and --max"},
      {{"validate", "date", "20240229", "--max", "3"}, "", 2, "", "length validator only"},
      {{"cert", "show", "root.der", "--sub", "CN"}, "", 2, "", "--field"},
      {{"cert", "show", "root.der", "--json", "--field", "serial"}, "", 2, "", "excludes"},
      {{"token", "cert", "--pem", "--base64"}, "", 2, "", "excludes"},
  });
}

}  // namespace
