// The command-line tool as a user runs it: the built executable in a child
// process, with its own standard streams, environment and working folder,
// and a real token store in a temporary folder.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qlcrypt/version.h"
#include "testdata/sample_install.h"
#include "testsupport/self_process.h"
#include "testsupport/test_support.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Case;
using cli_testing::Cli;
using cli_testing::Outcome;
using cli_testing::slurp;


// Supplies the working folder with small inputs that the tests below name by relative path,
// because the tool runs in that folder. SetUp runs again before each test, so files a test adds or
// overwrites there do not depend on what another test did.
class CliCases : public Cli {
 protected:
  void SetUp() override {
    put("root.der", fixture("root.der"));
    put("inter.der", fixture("inter.der"));
    put("leaf.der", fixture("leaf.der"));
    put("self_not_ca.der", fixture("self_not_ca.der"));
    put("abc", "abc");
    // Eight bytes, the least the DES rows accept; short.key below has seven and is there to be
    // refused. The PRF rows take this same file as their secret.
    put("des.key", "12345678");
    put("short.key", "1234567");
    put("rc5.key", "an rc5 key of any length");
    put("mac.key", "key");
    put("fox", "The quick brown fox jumps over the lazy dog");
    put("seed", std::string(32, '\x5a'));
    // Comment, blank lines, spaces around "=" and Server before Client are all deliberate input:
    // the listing row expects the sections in sorted order, "Host=bank.example" without spaces, no
    // comment, and lines ending in CR LF.
    put("client.ini", "; comment\n[Server]\nHost = bank.example\n\n[Client]\nLang=chn\n");
    put("bad.properties", "no equals sign here\n");
    put("app.properties", "# c\nb=2\na=1\n");
    put("dates", "20000229\n19000229\n");
  }
};

TEST_F(CliCases, CryptoSubcommands) {
  // The key pair comes first because the RSA, sign and verify steps below all read pub.der and
  // priv.der; ASSERT stops the test here instead of letting each of them fail for the same reason.
  ASSERT_EQ(0, run({"crypto", "genkey", "--bits", "1024", "--public-out", "pub.der", "--private-out", "priv.der"}).status);
#if !defined(_WIN32)  // owner-only by POSIX permissions; Windows keeps the folder's access list
  // The mask keeps the nine read, write and execute bits, so the comparison is with exactly 0600:
  // one extra bit for group or others fails it.
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(file("priv.der")).permissions() & std::filesystem::perms::all);
#endif
  // The length is passed because the first byte is zero; built from the pointer alone, the string
  // would be empty. That zero byte is also why the RC4 row refuses this file as a key.
  std::string blob("\x00\x01\xff secret\r\n\x1a", 12);
  put("blob", blob);
  // A row holds the arguments, standard input, exit status, expected output and a piece of the
  // error text. Status 2 marks a call that is wrong in itself (unknown value, missing option), 1 a
  // call that was understood but failed on its data. The RSA row uses 118 bytes because a 1024-bit
  // key makes 128-byte blocks and PKCS #1 v1.5 padding takes at least 11 of them, leaving 117.
  cases({
      {{"crypto", "digest", "-i", "abc"}, "", 0, "a9993e364706816aba3e25717850c26c9cd0d89d\n", ""},
      {{"crypto", "digest", "--alg", "md5", "--base64"}, "abc", 0, "kAFQmDzST7DWlj99KOF/cg==\n", ""},
      {{"crypto", "digest", "--alg", "sha256"}, "abc", 0,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n", ""},
      {{"crypto", "digest", "--alg", "sha265"}, "abc", 2, "", "did you mean \"sha256\"?"},
      {{"crypto", "digest", "-i", "missing"}, "", 1, "", "cannot open missing"},
      {{"crypto", "hmac", "--alg", "md5", "--key-file", "mac.key", "-i", "fox"}, "", 0,
       "80070713463e7749b90c2dc24911e275\n", ""},
      {{"crypto", "hmac", "-i", "fox"}, "", 2, "", "--key-file is required"},
      {{"crypto", "prf", "--seed-file", "seed", "--secret-file", "des.key", "--label", "master secret"}, "", 0, "", ""},
      {{"crypto", "prf", "--secret-file", "des.key"}, "", 2, "", "--seed-file"},
      {{"crypto", "encrypt", "--alg", "des", "--key-file", "short.key"}, "x", 1, "", "at least 8 bytes"},
      {{"crypto", "encrypt", "--alg", "rc4", "--key-file", "blob"}, "x", 1, "", "zero bytes"},
      {{"crypto", "encrypt", "--alg", "aes", "--key-file", "des.key"}, "x", 2, "", ""},
      {{"crypto", "decrypt", "--alg", "rc5", "--key-file", "rc5.key"}, "12345", 1, "", "whole 8-byte blocks"},
      {{"crypto", "encrypt", "--alg", "rsa", "--public-key", "pub.der"}, std::string(118, 'x'), 1, "", "at most 117"},
      {{"crypto", "encrypt", "--alg", "rsa"}, "x", 2, "", "--public-key"},
      {{"crypto", "sign", "--private-key", "pub.der", "-i", "abc"}, "", 1, "", "no RSA private key"},
      {{"crypto", "verify", "--public-key", "pub.der", "-i", "abc", "-s", "abc"}, "", 1, "", "not valid"},
      {{"crypto", "genkey", "--bits", "100", "--public-out", "a", "--private-out", "b"}, "", 2, "", ""},
  });
  // Round trips of every cipher and of a signature, on bytes that text
  // handling would damage.
  const std::vector<std::vector<std::string>> keys{{"--alg", "des", "--key-file", "des.key"},
                                                   {"--alg", "rc5", "--key-file", "rc5.key"},
                                                   {"--alg", "rc4", "--key-file", "rc5.key"},
                                                   {"--alg", "rc4"}};
  // Both directions get the same key options, appended after the file options. The last set names
  // no key file, and encryption and decryption must still agree on a key. k[1] is the algorithm
  // name, used to label a failure.
  for (const auto &k : keys) {
    std::vector<std::string> enc{"crypto", "encrypt", "-i", "blob", "-o", "c"}, dec{"crypto", "decrypt", "-i", "c"};
    enc.insert(enc.end(), k.begin(), k.end());
    dec.insert(dec.end(), k.begin(), k.end());
    ASSERT_EQ(0, run(enc).status) << k[1];
    // Without this check a tool that merely copied its input would pass the round trip. The file c
    // is written anew in every pass, so -o has to replace a file that is already there.
    EXPECT_NE(blob, get("c")) << k[1];
    Outcome d = run(dec);
    EXPECT_EQ(0, d.status) << k[1];
    EXPECT_EQ(blob, d.out) << k[1];
  }
  // One RSA block has to hold the whole blob, which is far below the limit of 117 bytes for this
  // key. Encryption takes the public file and decryption the private one.
  ASSERT_EQ(0, run({"crypto", "encrypt", "--alg", "rsa", "--public-key", "pub.der", "-i", "blob", "-o", "c"}).status);
  EXPECT_EQ(blob, run({"crypto", "decrypt", "--alg", "rsa", "--private-key", "priv.der", "-i", "c"}).out);
  for (const char *digest : {"md5", "sha1"}) {
    ASSERT_EQ(0, run({"crypto", "sign", "--digest", digest, "--private-key", "priv.der", "-i", "blob", "-o", "s"}).status);
    EXPECT_EQ(0, run({"crypto", "verify", "--digest", digest, "--public-key", "pub.der", "-i", "blob", "-s", "s"}).status);
    // The same signature checked against other data must give status 1; this is what shows that
    // verify compares the digest and does not just accept a well-formed signature.
    EXPECT_EQ(1, run({"crypto", "verify", "--digest", digest, "--public-key", "pub.der", "-i", "abc", "-s", "s"}).status);
  }
}

TEST_F(CliCases, OpensslHabits) {
  put("xyz", "xyz");
  const std::string abc256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                    xyz256 = "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282";
  // One input prints the bare digest, several print the digest, two spaces and the name, with "-"
  // for standard input. A missing file in the middle does not stop the run: the files before and
  // after it are still hashed, and only the status becomes 1. Standard input can be read just
  // once, so naming it twice is a usage error, and --raw accepts a single input.
  cases({
      // Digests of OpenSSL by its names; several files one line each.
      {{"crypto", "digest", "--alg", "SHA3-256", "abc"}, "", 0,
       "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532\n", ""},
      {{"crypto", "digest", "--alg", "sha256", "abc", "xyz"}, "", 0, abc256 + "  abc\n" + xyz256 + "  xyz\n", ""},
      {{"crypto", "digest", "--alg", "sha256", "-", "xyz"}, "abc", 0, abc256 + "  -\n" + xyz256 + "  xyz\n", ""},
      {{"crypto", "digest", "--alg", "sha256", "abc", "missing", "xyz"}, "", 1, abc256 + "  abc\n" + xyz256 + "  xyz\n",
       "cannot open missing"},
      {{"crypto", "digest", "--raw", "abc", "xyz"}, "", 2, "", "one input"},
      {{"crypto", "digest", "-", "-"}, "abc", 2, "", "standard input"},
      // "Did you mean" for commands, options, values.
      {{"crypto", "dgst"}, "", 2, "", "did you mean \"digest\"?"},
      {{"version"}, "", 2, "", "did you mean \"--version\"?"},
      {{"crypto", "encrypt", "--alg", "des3"}, "", 2, "", "did you mean \"des\"?"},
      {{"codec", "base64", "decod"}, "", 2, "", "did you mean \"decode\"?"},
      {{"amount", "currency-to-strff", "1"}, "", 2, "", "did you mean \"currency-to-strf\"?"},
      // Decimals are cut, and the help says so.
      {{"amount", "currency-to-strf", "0.999"}, "", 0, "0.99\n", ""},
  });
  EXPECT_NE(std::string::npos, run({"amount", "--help"}).out.find("cut, not rounded"));
  // sign and verify take the key's algorithm without --alg.
  ASSERT_EQ(0, run({"crypto", "genkey", "--alg", "sm2", "--public-out", "sm2.pub", "--private-out", "sm2.key"}).status);
  ASSERT_EQ(0, run({"crypto", "genkey", "--bits", "1024", "--public-out", "rsa.pub", "--private-out", "rsa.key"}).status);
  // The algorithm name doubles as the stem of the file names, so "sm2" reads sm2.key and sm2.pub
  // and writes sm2.sig. Signing omits --alg; the first verify states it and the second omits it,
  // so a signature made under the detected algorithm must also pass under the named one.
  for (const char *alg : {"sm2", "rsa"}) {
    const std::string a = alg;
    Outcome signed_ = run({"crypto", "sign", "--private-key", a + ".key", "-i", "abc", "-o", a + ".sig"});
    ASSERT_EQ(0, signed_.status) << alg << signed_.err;
    EXPECT_EQ(0, run({"crypto", "verify", "--alg", alg, "--public-key", a + ".pub", "-i", "abc", "-s", a + ".sig"}).status);
    EXPECT_EQ("signature valid\n", run({"crypto", "verify", "--public-key", a + ".pub", "-i", "abc", "-s", a + ".sig"}).out);
  }
  // An explicit --alg that contradicts the key is a failure of the data, status 1, and is not
  // silently replaced by the key's own algorithm. The next call pairs an RSA key with the sm3
  // digest, which counts as a usage error, status 2.
  EXPECT_EQ(1, run({"crypto", "sign", "--alg", "rsa", "--private-key", "sm2.key", "-i", "abc"}).status);
  EXPECT_EQ(2, run({"crypto", "sign", "--digest", "sm3", "--private-key", "rsa.key", "-i", "abc"}).status);
}

TEST_F(CliCases, CertShowOfAnSm2Certificate) {
  // No file is named, so the certificate arrives on standard input, where its DER bytes must pass
  // through unchanged.
  Outcome r = run({"cert", "show"}, fixture("sm2_user.der"));
  EXPECT_EQ(0, r.status) << r.err;
  // The 04 after the key size is the first byte of the public key, the mark of an uncompressed
  // elliptic-curve point.
  EXPECT_NE(std::string::npos, r.out.find("publicKey             256-bit SM2 04")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("issuer                C=CN, O=Test Bank, CN=Test SM2 Root CA")) << r.out;
  // Position 0 makes this the first line of the listing. X.509 stores the version as one less than
  // its number, hence 3 beside 0x2.
  EXPECT_EQ(0u, r.out.find("version               3 (0x2)\n")) << r.out;
  // JSON: typed values, keys without spaces, text in UTF-8 (the GBK CN).
  Outcome json = run({"cert", "show", "--json"}, fixture("sm2_user.der"));
  EXPECT_EQ(0, json.status) << json.err;
  // (The SM2 signature's DER, and so the length, varies by build.)
  const std::string length = "\"length\": " + std::to_string(fixture("sm2_user.der").size()) + "}";
  // Some members are searched with their surroundings to fix their place: the brace before
  // "version" makes it the first member, the brace after the length makes that the last, and the
  // quote after the CN shows that the subject ends there. An absent path length must appear as
  // null, not be left out.
  for (const std::string &member : {std::string("{\"version\": 3, "), std::string("\"publicKeyBits\": 256, "),
                                   std::string("\"ca\": false, "), std::string("\"pathLen\": null, "),
                                   std::string("\"selfIssued\": false, "), length,
                                   std::string("\"policies\": [\"1.3.6.1.4.1.55555.1.1\"]"),
                                   std::string("CN=\xe5\xbc\xa0\xe4\xb8\x89\"")})
    EXPECT_NE(std::string::npos, json.out.find(member)) << member << "\n" << json.out;
  EXPECT_EQ(std::string::npos, json.out.find("\"extensions policy\""));
  // A failure with --json is JSON on standard output as well.
  Outcome failed = run({"cert", "show", "--json", "missing.der"});
  EXPECT_EQ(1, failed.status);
  // The match stops after the colon because the reason that follows comes from the system and
  // differs between platforms.
  EXPECT_EQ(0u, failed.out.find("{\"error\": \"cannot open missing.der: ")) << failed.out;
  EXPECT_NE(std::string::npos, failed.out.find("\"status\": 1}\n")) << failed.out;
  // A mistake in the options is reported as JSON too, so a script that asked for --json can parse
  // the output whichever way the call fails; only the status member tells 2 from 1.
  EXPECT_NE(std::string::npos, run({"cert", "show", "--json", "--bogus"}).out.find("\"status\": 2}"));
}

TEST_F(CliCases, CertCodecConfigAmountValidateSubcommands) {
  put("garbage", "not a certificate");
  // The validity column of a certificate valid until that day, as of today.
  auto until = [](const std::string &day) {
    // Ten characters of date and the closing zero fit in 16. The day is taken in UTC.
    char today[16];
    std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
    // Dates written year first sort as text in the order of time, so a plain string comparison is
    // enough. A certificate whose last day is today still counts as valid. Both words are padded
    // to 15 characters, the width of the validity column in the expected heading.
    return day + "  " + (day < today ? "expired        " : "valid          ");
  };
  // Some values worked out: the checksum adds the bytes, 255 + 255 + 1 = 511 = 0x1ff. Packing
  // 12345 puts a zero in front to fill whole bytes, and unpacking a0 gives ":" because '0' + 10 is
  // that character. In the AS/400 amounts the last character carries the last digit and the sign:
  // "}" is a negative 0, so -123.4 ends in 1234}, and "N" a negative 5. The rate 5.85 is written
  // with seven decimals in eleven digits. The lzw expand row is given two of the three bytes that
  // compress made.
  cases({
      {{"cert", "show", "leaf.der", "--field", "serial"}, "", 0, "01a2\n", ""},
      {{"cert", "show", "--field", "beginDate", "--sub", "year"}, fixture("leaf.der"), 0, "2020\n", ""},
      {{"cert", "show", "garbage"}, "", 1, "", "no RSA certificate"},
      {{"cert", "show", "leaf.der", "--colour"}, "", 2, "", "--colour"},
      {{"cert", "chain", "leaf.der", "inter.der", "root.der"}, "", 0,
       "index role  parent  from        until       validity       subject\n"
       "0     -     1       2020-01-31  " + until("2030-12-31") + "C=CN, O=\xe6\xb5\x8b\xe8\xaf\x95\xe9\x93\xb6\xe8\xa1\x8c, OU=Payments, "
       "OU=\xe6\x94\xaf\xe4\xbb\x98\xe7\xbb\x93\xe7\xae\x97\xe9\x83\xa8, SN=110101199001011234, "
       "CN=\xe5\xbc\xa0\xe4\xb8\x89\n"
       "1     CA    2       2020-01-01  " + until("2040-12-31") + "C=CN, O=Test Bank, OU=Certificate Services, CN=Test Issuing CA\n"
       "2     root  2       2020-01-01  " + until("2099-12-31") + "C=CN, O=Test Bank, CN=Test Root CA\n",
       ""},
      {{"cert", "chain", "--strict", "self_not_ca.der"}, "", 1, "", "basicConstraints say it is not a CA"},
      {{"cert", "chain", "garbage"}, "", 1, "", "no RSA certificate"},
      {{"cert", "chain"}, "", 2, "", "files is required"},
      {{"codec", "base64", "encode"}, std::string("a\0b\xff", 4), 0, "YQBi/w==\n", ""},
      {{"codec", "base64", "decode"}, "YQBi/w==\n", 0, std::string("a\0b\xff", 4), ""},
      {{"codec", "base64", "decode"}, "Y", 1, "", "not Base64"},
      {{"codec", "base64", "sideways"}, "", 2, "", ""},
      {{"codec", "lzw", "compress", "--hex"}, "a", 0, "30c000\n", ""},
      {{"codec", "lzw", "expand"}, "\x30\xc0", 1, "", "not a whole LZW stream"},
      {{"codec", "lzw", "expand"}, std::string("\x80\x40\x00", 3), 0, "", ""},
      {{"codec", "decimal", "pack", "12345"}, "", 0, "012345\n", ""},
      {{"codec", "decimal", "pack", "12a4"}, "", 1, "", "not decimal digits"},
      {{"codec", "decimal", "unpack", "a0"}, "", 0, ":0\n", ""},
      {{"codec", "decimal", "unpack", "1b"}, "", 1, "", "not packed decimal"},
      {{"codec", "decimal", "unpack", "xyz"}, "", 2, "", "not hexadecimal"},
      {{"codec", "decimal", "pack"}, "", 2, "", "give the value or --in"},
      {{"codec", "checksum"}, "\xff\xff\x01", 0, "000001ff\n", ""},
      {{"codec", "bcd"}, std::string("\x00\x9f\xab", 3), 0, "009FAB\n", ""},
      {{"config", "ini", "client.ini"}, "", 0, "[Client]\r\nLang=chn\r\n[Server]\r\nHost=bank.example\r\n", ""},
      {{"config", "ini", "client.ini", "--section", "Server", "--get", "Host"}, "", 0, "bank.example\n", ""},
      {{"config", "ini", "client.ini", "--section", "Server", "--get", "Port"}, "", 1, "", "no key Port"},
      {{"config", "ini", "client.ini", "--get", "Host"}, "", 2, "", "--section"},
      {{"config", "properties", "app.properties"}, "", 0, "a=1\r\nb=2\r\n", ""},
      {{"config", "properties", "bad.properties"}, "", 1, "", "not a properties text"},
      {{"config", "properties", "a", "b"}, "", 2, "", ""},
      {{"amount", "currency-to-as400", "-123.4"}, "", 0, "00000000001234}\n", ""},
      {{"amount", "as400-to-currency", "00000000001234N"}, "", 0, "-123.45\n", ""},
      {{"amount", "currency-to-strf", "-"}, "1234567.891\n-5\n", 0, "1,234,567.89\n-5.00\n", ""},
      {{"amount", "inrt-to-as400", "5.85"}, "", 0, "00058500000\n", ""},
      {{"amount", "to-dollars", "5"}, "", 2, "", ""},
      {{"validate", "date", "20000229"}, "", 0, "valid\n", ""},
      {{"validate", "date", "19000229"}, "", 1, "invalid\n", "not valid"},
      {{"validate", "date", "-f", "dates"}, "", 1, "valid  \t1\t20000229\ninvalid\t2\t19000229\n", "1 of 2 lines"},
      {{"validate", "province", "\xe5\xb9\xbf\xe4\xb8\x9c\xe7\x9c\x81"}, "", 0, "valid\n", ""},  // UTF-8 text, GBK test
      {{"validate", "length", "abc", "--min", "4", "--max", "9"}, "", 1, "", ""},
      {{"validate", "simple-password", "123456"}, "", 1, "", ""},
      {{"validate", "zipcode", "1"}, "", 2, "", ""},
      {{"validate", "date"}, "", 2, "", "give a value or --file"},
      {{"log", "--severity", "warn", "late import"}, "", 0, "", "qlcrypt.log"},
      {{"log", "--severity", "loud", "x"}, "", 2, "", "severity"},
      {{"log"}, "", 2, "", "message is required"},
      {{"ordinals"}, "", 0, "", ""},
      {{"--version"}, "", 0, "", ""},  // the versions: cli_operators_test.cpp
      {{"nonsense"}, "", 2, "", ""},
      {{}, "", 2, "", ""},
  });
  // Reads what the log row of the table above wrote, so it has to come after it. The entry is
  // checked at its two ends only: the severity must open the file, and the message must close a
  // line with CR LF.
  std::string log = get("log/qlcrypt.log");
  EXPECT_EQ(0u, log.find("[WARN],")) << log;
  EXPECT_NE(std::string::npos, log.find(",late import\r\n")) << log;
  // A log folder that cannot be made is a failure.
  put("not-a-folder", "");
  // An ordinary file stands where the folder is wanted. That makes the failure independent of
  // permissions, so it also happens when the tests run as root.
  Outcome r = run({"log", "x"}, "", {{"QLCRYPT_LOG_DIR", file("not-a-folder")}});
  EXPECT_EQ(1, r.status) << r.err;
}

// The ordinals the tool lists are those of the export definitions, on every
// system (a Windows DLL also numbers its named exports).
TEST_F(CliCases, OrdinalsAreThoseOfTheDefinitions) {
  std::istringstream def(slurp(std::string(QLCRYPT_SOURCE_DIR) + "/qlcrypt/exports/qlcrypt.def"));
  std::set<unsigned> defined;
  for (std::string line; std::getline(def, line);) {
    const size_t at = line.find(" @");
    // Lines that begin with ";" are comments in a .def file and are passed over even if they
    // contain " @". stoul reads the digits after the "@" and stops at the first other character,
    // so attributes behind the number do no harm; no digits at all would throw and fail the test.
    if (line.find(';') != 0 && at != std::string::npos) defined.insert(static_cast<unsigned>(std::stoul(line.substr(at + 2))));
  }
  Outcome r = run({"ordinals"});
  EXPECT_EQ(0, r.status) << r.err;
  std::istringstream lines(r.out);
  std::set<unsigned> shown;
  // Only lines that start with "ordinal " count, and the number follows those 8 characters. Since
  // both sides are sets, the order of the listing is free.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ordinal ", 0) == 0) shown.insert(static_cast<unsigned>(std::stoul(line.substr(8))));
  EXPECT_EQ(defined, shown) << r.out;
  // The total goes to standard error, which leaves standard output as a plain list. It must equal
  // the number of distinct ordinals in the definitions.
  EXPECT_NE(std::string::npos, r.err.find(std::to_string(defined.size()) + " flat functions in ")) << r.err;
}

TEST_F(CliCases, EverySubcommandHelpShowsAnExample) {
  const std::vector<std::vector<std::string>> commands{
      {"token", "init"},     {"token", "enrol"},     {"token", "sign"},        {"token", "open"},
      {"token", "install"},  {"token", "change-pin"}, {"crypto", "encrypt"},  {"crypto", "prf"},
      {"cert", "show"},      {"cert", "chain"},      {"codec", "lzw"},         {"config", "ini"},
      {"amount"},            {"validate"},           {"log"},                  {"ordinals"}};
  // Each list is copied because --help is appended to it while the table is const.
  for (auto args : commands) {
    args.push_back("--help");
    Outcome r = run(args);
    EXPECT_EQ(0, r.status) << args[0];
    // Only the first word of the example is compared, as some entries, such as "amount" and "log",
    // consist of one word.
    EXPECT_NE(std::string::npos, r.out.find("Example:\n  qlcrypt " + args[0])) << r.out;
  }
}

TEST_F(CliCases, LargeInputsRoundTripThroughFiles) {
  std::string big;
  // Builds a little over 6 MiB of numbers that look random but are the same on each run, with a
  // line end at every 13th. For i = 13 the number is 102947 % 100003 = 2944, followed by a
  // newline. Having only digits, commas and newlines, the text must shrink below half under LZW.
  for (unsigned long i = 0; big.size() < (6u << 20); ++i) big += std::to_string(i * 7919 % 100003) + (i % 13 ? "," : "\n");
  // One zero byte early in the data: any step that treated the content as a C string would lose
  // everything after it.
  big[12345] = '\0';
  put("big", big);
  ASSERT_EQ(0, run({"codec", "lzw", "compress", "-i", "big", "-o", "big.lzw"}).status);
  EXPECT_LT(get("big.lzw").size(), big.size() / 2);
  ASSERT_EQ(0, run({"codec", "lzw", "expand", "-i", "big.lzw", "-o", "back"}).status);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of several
  // megabytes.
  EXPECT_TRUE(get("back") == big);
  ASSERT_EQ(0, run({"codec", "base64", "encode", "-i", "big", "-o", "big.b64"}).status);
  ASSERT_EQ(0, run({"codec", "base64", "decode", "-i", "big.b64", "-o", "back"}).status);
  EXPECT_TRUE(get("back") == big);
}

// The configuration subcommands on a sample client installation: its code
// tables encrypted with the cipher module and registered in the registry
// store of the temporary folder.
class CliInstallation : public Cli {
 protected:
  void SetUp() override {
    // The key path goes into env for the tool's child processes. The sample installation, however,
    // is made in this process, so the two settings below repeat the same registry folder and key
    // file here. They must be in place before makeSampleInstallation, or the tool would look in
    // one store and the tables be registered in another.
    env["QLCRYPT_CONFIG_KEY_FILE"] = file("config.key");
    testing_support::ScopedSetting registry("REGISTRY_DIR", env["QLCRYPT_REGISTRY_DIR"]);
    testing_support::ScopedSetting key("CONFIG_KEY_FILE", env["QLCRYPT_CONFIG_KEY_FILE"]);
    std::string error;
    ASSERT_TRUE(testing_support::makeSampleInstallation(file("client"), testing_support::kSampleApplication,
                                                        "Simplified Chinese", QLCRYPT_CODE_TABLES_DIR,
                                                        CONFCRYPT_LIBRARY_FILE, &error))
        << error;
  }
};

TEST_F(CliInstallation, ConfigSubcommands) {
  put("plain", "a=1\n");
  // The same four characters, simplified in GBK and traditional in Big5. Conversion thus changes
  // characters as well as bytes: the second goes from b9 fa to b0 ea.
  const std::string gbk = "\xd6\xd0\xb9\xfa\xd2\xf8\xd0\xd0", big5 = "\xa4\xa4\xb0\xea\xbb\xc8\xa6\xe6";  // 中国银行
  // The order of the rows matters: the encrypt row makes the plain.dat that the next one decrypts.
  // Lookup goes from text to code, and --code turns it round. The bare new-key fails because the
  // configured key file already exists and is not replaced; with a new name it succeeds, and the
  // permission check below reads that second.key.
  cases({
      {{"config", "lookup", "--app", "QLClient", "currency", "\xe4\xba\xba\xe6\xb0\x91\xe5\xb8\x81"}, "", 0, "10\n", ""},
      {{"config", "lookup", "--app", "QLClient", "--code", "currency", "10"}, "", 0,
       "\xe4\xba\xba\xe6\xb0\x91\xe5\xb8\x81\n", ""},
      {{"config", "lookup", "--app", "QLClient", "--language", "English", "--code", "currency", "10"}, "", 0,
       "Renminbi\n", ""},
      {{"config", "lookup", "--app", "QLClient", "--language", "English", "city", "Shenzhen"}, "", 0, "4403\n", ""},
      {{"config", "lookup", "--app", "QLClient", "--language", "Traditional Chinese", "--code", "bank", "104100000004"},
       "", 0, "\xe4\xb8\xad\xe5\x9c\x8b\xe9\x8a\x80\xe8\xa1\x8c\n", ""},
      {{"config", "lookup", "--app", "QLClient", "currency", "rouble"}, "", 1, "", "no currency rouble"},
      {{"config", "lookup", "--app", "Elsewhere", "currency", "x"}, "", 1, "", ""},
      {{"config", "lookup", "--app", "QLClient", "teapot", "x"}, "", 2, "", "teapot"},
      {{"config", "lookup", "--app", "QLClient", "user-type", "1"}, "", 2, "", "by code only"},
      {{"config", "lookup", "currency", "10"}, "", 2, "", "--app is required"},
      {{"config", "encrypt", "-i", "plain", "-o", "plain.dat"}, "", 0, "", ""},
      {{"config", "decrypt", "plain.dat"}, "", 0, "a=1\n", ""},
      {{"config", "decrypt", "plain"}, "", 1, "", "not an encrypted configuration file"},
      {{"config", "decrypt"}, "", 2, "", "is required"},
      {{"config", "encrypt", "-i", "plain"}, "", 2, "", "--out is required"},
      {{"config", "new-key"}, "", 1, "", "no key file made"},
      {{"config", "new-key", "--key-file", "second.key"}, "", 0, "", ""},
      {{"config", "new-key", "--strength", "9"}, "", 2, "", ""},
      {{"config", "convert", "--app", "QLClient"}, gbk, 0, big5, ""},
      {{"config", "convert", "--app", "Elsewhere"}, gbk, 1, "", ""},
      {{"config", "convert"}, gbk, 2, "", "--app is required"},
  });
  // This file was encrypted while the installation was made, so it opens only if the tool found
  // the same key through its environment.
  EXPECT_EQ(0u, run({"config", "decrypt", "client/SysProp/sysparam.ini"}).out.find("[PBCCYNBR]"));
#if !defined(_WIN32)
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(file("second.key")).permissions() & std::filesystem::perms::all);
#endif
  // Without its key file nothing is encrypted.
  Outcome r = run({"config", "encrypt", "-i", "plain", "-o", "other.dat"}, "", {{"QLCRYPT_CONFIG_KEY_FILE", file("none.key")}});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_FALSE(std::filesystem::exists(file("other.dat")));
}

// The token subcommands on a real software token, in the order of a
// customer's life: created, enrolled, used, renewed, removed.
class CliToken : public Cli {
 protected:
  // Hands the PIN to one call through its environment; other calls are unaffected, so a test can
  // mix right and wrong PINs freely.
  Outcome pinned(const std::vector<std::string> &args, const std::string &pin, const std::string &input = "") {
    return run(args, input, {{"QLCRYPT_PIN", pin}});
  }
};

// One long sequence in which each step relies on the state left by those before it, so steps
// cannot be moved or taken out alone. ASSERT guards the calls that later steps build on. Refusals
// sit next to the successes they resemble, and the success that follows also shows that the
// refusal left the token usable.
TEST_F(CliToken, LifeOfAToken) {
  put("root.der", fixture("root.der"));
  put("root_key.der", fixture("root_key.der"));
  // The explicit length keeps the zero byte and the 0xff that end the order: ten characters of
  // text and two bytes. Signing, sealing and opening must carry both through.
  put("order", std::string("pay 100.00\0\xff", 12));
  put("pin", "24680\n");
  // Ends in CR LF where the first PIN file ends in a bare newline. The last signature of this PIN
  // passes it through the environment with no line end, which works only if the line end was
  // dropped when the file was read.
  put("new.pin", "13579\r\n");
  put("wrong.pin", "11111\n");

  EXPECT_EQ(1, run({"token", "number"}).status);  // no token yet
  Outcome init = run({"token", "init", "--number", "6200000000000001"});
  ASSERT_EQ(0, init.status) << init.err;
  EXPECT_EQ("6200000000000001\n", init.out);
  EXPECT_EQ(1, run({"token", "init", "--number", "6200000000000001"}).status);  // exists
  EXPECT_EQ(2, run({"token", "init", "--colour", "red"}).status);
  EXPECT_EQ("6200000000000001\n", run({"token", "list"}).out);
  // With --check the tool also finds out whether the factory PIN is still set, and answers 2;
  // without it the PIN is not examined and the same token gives 3.
  EXPECT_EQ("2 no certificate, factory PIN\n", run({"token", "state", "--check"}).out);
  EXPECT_EQ("3 no certificate\n", run({"token", "state"}).out);

  std::vector<std::string> enrol{"token", "enrol", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--cn", "Li Si"};
  // The wrong PIN is tried first, so the enrolment that succeeds below also shows that one bad
  // attempt does not block the token.
  EXPECT_EQ(1, pinned(enrol, "000000").status);  // wrong PIN
  EXPECT_EQ(2, run({"token", "enrol", "--cn", "x"}, "", {{"QLCRYPT_PIN", "407153"}}).status);
  Outcome e = pinned(enrol, "407153");
  ASSERT_EQ(0, e.status) << e.err;
  EXPECT_EQ("0 holds a certificate\n", run({"token", "state"}).out);
  EXPECT_EQ("Li Si\n", run({"token", "field", "subject", "CN"}).out);

  // set-pin asks for no old PIN, because it works only while the factory PIN is in force.
  // Repeating the call therefore fails with 1, and from here on the token needs the PIN in the
  // file.
  Outcome set = run({"token", "set-pin", "--new-pin-file", "pin"});
  ASSERT_EQ(0, set.status) << set.err;
  EXPECT_EQ(1, run({"token", "set-pin", "--new-pin-file", "pin"}).status);  // no longer the factory PIN
  EXPECT_EQ(2, run({"token", "set-pin"}).status);                          // no terminal, no PIN

  Outcome sig = run({"token", "sign", "--pin-file", "pin", "-i", "order", "-o", "order.sig"});
  ASSERT_EQ(0, sig.status) << sig.err;
  EXPECT_EQ(0, run({"token", "verify", "-i", "order", "-s", "order.sig"}).status);
  // Same signature, different text on standard input: verification must fail with 1. Neither
  // verify call supplies a PIN.
  EXPECT_EQ(1, run({"token", "verify", "-s", "order.sig"}, "pay 999.00").status);
  Outcome wrong = run({"token", "sign", "--pin-file", "wrong.pin", "-i", "order"});
  EXPECT_EQ(1, wrong.status);
  EXPECT_NE(std::string::npos, wrong.err.find("signing failed: ")) << wrong.err;
  put("text", "pay 100.00");
  EXPECT_EQ(0, run({"token", "md5sign", "--hex", "-i", "text"}, "", {{"QLCRYPT_PIN", "24680"}}).status);
  EXPECT_EQ(2, run({"token", "sign", "--pin-file"}).status);

  // With no --cert the envelope is sealed to the certificate on the token, which needs no PIN;
  // opening it uses the private key and does. The result must equal the order byte for byte.
  ASSERT_EQ(0, run({"token", "envelope", "-i", "order", "-o", "order.p7"}).status);
  Outcome open = run({"token", "open", "--pin-file", "pin", "-i", "order.p7"});
  EXPECT_EQ(0, open.status) << open.err;
  EXPECT_TRUE(open.out == get("order"));
  EXPECT_EQ(1, run({"token", "open", "--pin-file", "wrong.pin", "-i", "order.p7"}).status);
  EXPECT_EQ(1, run({"token", "envelope", "--cert", "order"}, "x").status);  // not a certificate

  ASSERT_EQ(0, run({"token", "request", "--pin-file", "pin", "-o", "req"}).status);
  EXPECT_EQ(1, run({"token", "request", "--pin-file", "wrong.pin", "-o", "req2"}).status);
  // The request yields a signing certificate, and the issuer also makes an encryption key with its
  // own certificate. All three files are kept for the install step.
  Outcome issue = run({"token", "issue", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--request", "req", "-o",
                   "sign.der", "--enc-key-out", "enc.key", "--enc-cert-out", "enc.der"});
  ASSERT_EQ(0, issue.status) << issue.err;
  EXPECT_EQ(1, run({"token", "issue", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--request", "order"}).status);
  // --enc-key-out without --enc-cert-out is a usage error: the key and its certificate are only
  // given out as a pair.
  EXPECT_EQ(2, run({"token", "issue", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--request", "req",
                    "--enc-key-out", "k"}).status);
  // The list ends with the option --enc-key and is incomplete on purpose: withKey copies it and
  // adds the value, so the bad and the good attempt differ in nothing but the key file.
  std::vector<std::string> install{"token", "install", "--pin-file", "pin", "--sign-cert", "sign.der",
                                   "--enc-cert", "enc.der", "--enc-key"};
  auto withKey = [&](const char *key) {
    std::vector<std::string> a = install;
    a.push_back(key);
    return a;
  };
  // A file that is no key must be refused with its error code, and the token must still accept the
  // right key directly afterwards.
  Outcome bad = run(withKey("order"));
  EXPECT_EQ(1, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("QLCR024")) << bad.err;
  ASSERT_EQ(0, run(withKey("enc.key")).status);
  // The certificate now on the token is the newly issued one, byte for byte, which shows that
  // install replaced the one from enrolment.
  EXPECT_EQ(get("sign.der"), run({"token", "cert"}).out);
  EXPECT_EQ(2, run({"token", "install", "--pin-file", "pin"}).status);

  Outcome change = run({"token", "change-pin", "--pin-file", "pin", "--new-pin-file", "new.pin"});
  ASSERT_EQ(0, change.status) << change.err;
  // The identical call fails the second time because the PIN it offers as the old one is no longer
  // valid.
  EXPECT_EQ(1, run({"token", "change-pin", "--pin-file", "pin", "--new-pin-file", "new.pin"}).status);
  EXPECT_EQ(0, pinned({"token", "sign", "-i", "order"}, "13579").status);

  EXPECT_EQ("eng\n", run({"token", "language", "eng"}).out);
  // The language code is matched in lower case only.
  EXPECT_EQ(2, run({"token", "language", "ENG"}).status);
  EXPECT_EQ("1\n", run({"token", "type"}).out);
  EXPECT_EQ("6200000000000001\n", run({"token", "number"}).out);

  // Removal has to name its token: no number is a usage error, and a number that no token has is a
  // failure. Only the exact number takes the token away, after which the list is empty and
  // commands that need a token fail.
  EXPECT_EQ(2, run({"token", "remove"}).status);
  EXPECT_EQ(1, run({"token", "remove", "--number", "6200000000000002"}).status);
  ASSERT_EQ(0, run({"token", "remove", "--number", "6200000000000001", "--force"}).status);
  EXPECT_EQ("", run({"token", "list"}).out);
  EXPECT_EQ(1, run({"token", "type"}).status);
}

TEST_F(CliToken, APinOnTheCommandLineIsRefused) {
  // A token has to exist, so that the refusals below cannot come from its absence and the final
  // state check has something to look at.
  ASSERT_EQ(0, run({"token", "init", "--number", "1"}).status);
  // Covers the value as a separate word, joined with "=", and missing altogether. Several rows
  // name key and certificate files that do not exist; they must still get status 2, so the PIN
  // option is refused before any file is opened.
  const std::vector<std::vector<std::string>> commands{
      {"token", "sign", "--pin", "407153"},         {"token", "sign", "--pin=407153"},
      {"token", "md5sign", "--pin", "407153"},      {"token", "open", "--old-pin", "407153"},
      {"token", "request", "--pin"},                {"token", "enrol", "--cn", "x", "--ca-key", "k", "--ca-cert", "c", "--pin", "1"},
      {"token", "change-pin", "--new-pin", "999999"}, {"token", "set-pin", "--new-pin", "999999"},
      {"token", "install", "--sign-cert", "a", "--enc-cert", "b", "--enc-key", "c", "--pin", "1"},
      {"token", "state", "--pin", "407153"},        {"crypto", "sign", "--new-pin=1", "--private-key", "k"}};
  for (const auto &args : commands) {
    // The environment supplies both PINs, so a missing PIN cannot be the cause of the refusal; the
    // option itself must be, even though the value beside it is often the same.
    Outcome r = run(args, "data", {{"QLCRYPT_PIN", "407153"}, {"QLCRYPT_NEW_PIN", "999999"}});
    EXPECT_EQ(2, r.status) << args[1] << " " << args[2];
    EXPECT_NE(std::string::npos, r.err.find("a PIN is never taken from the command line")) << r.err;
    EXPECT_EQ("", r.out);
  }
  // Nothing was changed by the refused calls.
  EXPECT_EQ("2 no certificate, factory PIN\n", run({"token", "state", "--check"}).out);
}

}  // namespace
