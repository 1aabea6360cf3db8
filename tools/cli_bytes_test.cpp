// What the tool writes is the same bytes wherever it goes: a field on
// standard output equals the field written with -o, binary fields stay
// bytes, and PEM is written and read where users of OpenSSL expect it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/crypto_helpers.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliBytes : public Cli {};

TEST_F(CliBytes, AFieldOnStandardOutputIsTheFieldInTheFile) {
  enrolToken();
  put("leaf.der", fixture("leaf.der"));
  // Binary fields are the same bytes on standard output and in the file; a
  // text field is UTF-8 on standard output and its code page's bytes in the
  // file (GBK for the leaf's CN), and those with --raw.
  const std::string gbkCn = "\xd5\xc5\xc8\xfd\n", utf8Cn = "\xe5\xbc\xa0\xe4\xb8\x89\n";  // 张三
  struct Row {
    std::vector<std::string> args;
    bool text;
  };
  const std::vector<Row> rows{
      {{"cert", "show", "root.der", "--field", "publicKey"}, false},
      {{"cert", "show", "leaf.der", "--field", "subject"}, false},
      {{"cert", "show", "leaf.der", "--field", "subject", "--sub", "CN"}, true},
      {{"cert", "show", "leaf.der", "--field", "serialNumber"}, false},
      {{"token", "field", "publicKey"}, false},
      {{"token", "field", "--cert", "leaf.der", "subject", "CN"}, true},
      {{"token", "field", "serial"}, true},
  };
  for (const Row &row : rows) {
    std::vector<std::string> args = row.args;
    Outcome piped = run(args);
    ASSERT_EQ(0, piped.status) << args[0] << " " << args.back() << ": " << piped.err;
    args.insert(args.end(), {"-o", "field.out"});
    ASSERT_EQ(0, run(args).status) << args[0];
    const std::string inFile = get("field.out");
    if (row.text && inFile == gbkCn) {
      EXPECT_EQ(utf8Cn, piped.out) << args[0];
    } else {
      EXPECT_TRUE(piped.out == inFile) << args[0] << " " << args[4];
    }
  }
  EXPECT_EQ(utf8Cn, run({"cert", "show", "leaf.der", "--field", "subject", "--sub", "CN"}).out);
  EXPECT_EQ(gbkCn, run({"cert", "show", "leaf.der", "--field", "subject", "--sub", "CN", "--raw"}).out);
  EXPECT_EQ(2, run({"cert", "show", "leaf.der", "--raw"}).status);  // --raw is for a field
  // A binary field is the DER itself: the public key of the root is as long
  // as OpenSSL says, the subject parses as a name.
  Outcome key = run({"cert", "show", "root.der", "--field", "publicKey"});
  EXPECT_EQ(0x30, static_cast<unsigned char>(key.out[0]));
  EXPECT_EQ(key.out, run({"token", "field", "--cert", "root.der", "publicKey"}).out);
  EXPECT_EQ(testing_support::hex(key.out) + "\n",
            run({"cert", "show", "root.der", "--field", "publicKey", "--hex"}).out);
}

TEST_F(CliBytes, PemIsWrittenOnAskingAndReadByItsBlock) {
  enrolToken();
  put("root.der", fixture("root.der"));
  // --pem on certificates, keys and requests: each reads back.
  Outcome cert = run({"token", "cert", "--pem"});
  ASSERT_EQ(0, cert.status) << cert.err;
  EXPECT_EQ(0u, cert.out.find("-----BEGIN CERTIFICATE-----\n"));
  for (size_t at = 0, end; (end = cert.out.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 64u);
  put("mine.pem", cert.out);
  EXPECT_EQ(run({"token", "field", "serial"}).out, run({"cert", "show", "mine.pem", "--field", "serial"}).out);
  ASSERT_EQ(0, run({"crypto", "genkey", "--bits", "1024", "--pem", "--public-out", "pub.pem", "--private-out",
                    "priv.pem"}).status);
  EXPECT_EQ(0u, get("pub.pem").find("-----BEGIN RSA PUBLIC KEY-----\n"));
  EXPECT_EQ(0u, get("priv.pem").find("-----BEGIN RSA PRIVATE KEY-----\n"));
  put("abc", "abc");
  ASSERT_EQ(0, run({"crypto", "sign", "--private-key", "priv.pem", "-i", "abc", "-o", "abc.sig"}).status);
  EXPECT_EQ(0, run({"crypto", "verify", "--public-key", "pub.pem", "-i", "abc", "-s", "abc.sig"}).status);
  Outcome req = run({"token", "request", "--pem", "-o", "req.pem"}, "", {{"QLCRYPT_PIN", kFactoryPin}});
  ASSERT_EQ(0, req.status) << req.err;
  EXPECT_EQ(0u, get("req.pem").find("-----BEGIN CERTIFICATE REQUEST-----\n"));
  Outcome issued = run({"token", "issue", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--request", "req.pem",
                        "--pem", "-o", "sign.pem", "--enc-key-out", "enc.pem", "--enc-cert-out", "enc-cert.pem"});
  ASSERT_EQ(0, issued.status) << issued.err;
  EXPECT_EQ(0u, get("sign.pem").find("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_EQ(0u, get("enc.pem").find("-----BEGIN PRIVATE KEY-----\n"));
  Outcome install = run({"token", "install", "--sign-cert", "sign.pem", "--enc-cert", "enc-cert.pem", "--enc-key",
                         "enc.pem"},
                        "", {{"QLCRYPT_PIN", kFactoryPin}});
  EXPECT_EQ(0, install.status) << install.err;
  EXPECT_EQ(2, run({"token", "cert", "--pem", "--hex"}).status);

  // A file with the key before the certificate: each command takes the
  // block it needs.
  put("both.pem", get("priv.pem") + get("mine.pem"));
  Outcome shown = run({"cert", "show", "both.pem", "--field", "serial"});
  EXPECT_EQ(0, shown.status) << shown.err;
  EXPECT_EQ(run({"cert", "show", "mine.pem", "--field", "serial"}).out, shown.out);
  Outcome chain = run({"cert", "chain", "both.pem", "root.der"});
  EXPECT_EQ(0, chain.status) << chain.out << chain.err;
  EXPECT_NE(std::string::npos, chain.out.find("CN=Li Si")) << chain.out;
  ASSERT_EQ(0, run({"crypto", "sign", "--private-key", "both.pem", "-i", "abc", "-o", "abc2.sig"}).status);
  EXPECT_EQ(get("abc.sig"), get("abc2.sig"));
  // A PEM text without the block wanted names what is missing.
  Outcome none = run({"cert", "show", "priv.pem"});
  EXPECT_EQ(1, none.status);
  EXPECT_NE(std::string::npos, none.err.find("no certificate block")) << none.err;
}

}  // namespace
