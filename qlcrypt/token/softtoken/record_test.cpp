// The record reader against damaged records: whatever is cut, altered or
// oversized, the reader refuses the record instead of reading a part of it.
#include "qlcrypt/token/softtoken/internal/record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "testsupport/test_support.h"
#include "qlcrypt/token/softtoken/testing/sample_record.h"

namespace {

using testing_support::sampleRecord;
using tessel::TokenRecord;

// The text with the first line that starts with prefix replaced (or removed
// when line is empty).
std::string withLine(const std::string &text, const std::string &prefix, const std::string &line) {
  // The prefix must start a line of text. A match at 0 is the first line and is used as found.
  // Otherwise the search is repeated with a line feed in front, so that the same letters inside a
  // value or at the end of a longer name do not count.
  size_t at = text.find(prefix);
  if (at != 0) at = text.find("\n" + prefix) + 1;
  // One past the line feed that ends the old line, so the line goes together with its line feed.
  size_t end = text.find('\n', at) + 1;
  // The new line may hold line feeds of its own, so one call can put several lines in place of
  // one: "keyAlg=sm2\nend=1" for the end line adds a line in front of it.
  return text.substr(0, at) + (line.empty() ? "" : line + "\n") + text.substr(end);
}

// The sample's signCert has a zero byte in its middle, so the comparison also shows that binary
// fields are carried by their length and not as C strings. A field the sample leaves empty must
// come back empty, as encKey shows.
TEST(TokenRecordFormat, RoundTrip) {
  const TokenRecord r = sampleRecord();
  TokenRecord back;
  ASSERT_TRUE(tessel::parseRecord(tessel::serializeRecord(r), back));
  EXPECT_EQ(back.number, r.number);
  EXPECT_EQ(back.type, r.type);
  EXPECT_EQ(back.iterations, r.iterations);
  EXPECT_EQ(back.salt, r.salt);
  EXPECT_EQ(back.verifier, r.verifier);
  EXPECT_EQ(back.failures, r.failures);
  EXPECT_EQ(back.signKey, r.signKey);
  EXPECT_EQ(back.signCert, r.signCert);
  EXPECT_TRUE(back.encKey.empty());
}

// The key algorithm: an SM2 token's record says so; an RSA token's record is
// written as it always was, and a record without the line is an RSA token's.
TEST(TokenRecordFormat, KeyAlgorithm) {
  // The sample does not set keyAlg, so this also checks that a default record counts as an RSA
  // token's.
  TokenRecord r = sampleRecord();
  const std::string rsa = tessel::serializeRecord(r);
  EXPECT_EQ(std::string::npos, rsa.find("keyAlg"));
  r.keyAlg = tessel::KeyAlg::Sm2;
  const std::string sm2 = tessel::serializeRecord(r);
  // The whole texts are compared: setting the algorithm may add one line just before the end line
  // and change nothing else.
  EXPECT_EQ(withLine(rsa, "end=", "keyAlg=sm2\nend=1"), sm2);
  // A record text and the algorithm it must be read as. The cases are the line missing, the line
  // as written, RSA named outright, and the line straight after the format line, which shows that
  // its place is not fixed.
  struct Case {
    std::string text;
    tessel::KeyAlg alg;
  } cases[] = {{rsa, tessel::KeyAlg::Rsa},
               {sm2, tessel::KeyAlg::Sm2},
               {withLine(rsa, "end=", "keyAlg=rsa\nend=1"), tessel::KeyAlg::Rsa},
               {withLine(rsa, "format=", "format=tessel-token-1\nkeyAlg=sm2"), tessel::KeyAlg::Sm2}};
  for (const Case &c : cases) {
    TokenRecord back;
    // Start from the opposite algorithm, so that the parser has to set the field itself. Otherwise
    // a text without the line would pass on a value that was merely left alone.
    back.keyAlg = c.alg == tessel::KeyAlg::Rsa ? tessel::KeyAlg::Sm2 : tessel::KeyAlg::Rsa;
    ASSERT_TRUE(tessel::parseRecord(c.text, back)) << c.text;
    EXPECT_EQ(c.alg, back.keyAlg) << c.text;
    EXPECT_EQ(r.signKey, back.signKey);
  }
}

// A record as the token wrote it before it kept retired encryption pairs.
const char kOldRecord[] =
    "format=tessel-token-1\n"
    "number=31303030323030303330303034303030\n"
    "type=31\n"
    "iterations=1000\n"
    "salt=5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\n"
    "verifier=a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5\n"
    "failures=2\n"
    "signKey=77726170706564207369676e696e67206b6579\n"
    "signCert=6365727400646572\n"
    "encKey=656e63\n"
    "encCert=636572742031\n"
    "pendingKey=\n"
    "pendingEncKey=\n"
    "end=1\n";

// Encryption pairs replaced by a renewal: kept newest first, written only
// when there are some, so that a record without them reads and writes as it
// always did.
TEST(TokenRecordFormat, RetiredEncryptionPairs) {
  TokenRecord old;
  ASSERT_TRUE(tessel::parseRecord(kOldRecord, old));
  EXPECT_TRUE(old.retiredEnc.empty());
  EXPECT_EQ("enc", old.encKey);
  // Byte for byte: reading an old record and writing it again must not add a retiredEnc line or
  // change the order of the lines.
  EXPECT_EQ(kOldRecord, tessel::serializeRecord(old));

  TokenRecord r = old;
  // This retires ("enc", "cert 1"), the pair read from the old record. The later calls retire
  // ("enc 2", "cert 2") and then ("enc 2", "cert 3"), each put in front of the earlier ones, which
  // gives the three entries expected below.
  tessel::installEncryptionPair(r, "enc 2", "cert 2");
  tessel::installEncryptionPair(r, "enc 2", "cert 2");  // the same pair again: nothing retired
  tessel::installEncryptionPair(r, "enc 2", "cert 3");  // a new certificate for the same key
  tessel::installEncryptionPair(r, "enc 4", "cert 4");
  EXPECT_EQ("enc 4", r.encKey);
  EXPECT_EQ("cert 4", r.encCert);
  // The key "enc 2" stands here twice because a pair is kept per certificate, even when two
  // certificates share one key.
  const std::pair<const char *, const char *> retired[] = {{"enc 2", "cert 3"}, {"enc 2", "cert 2"}, {"enc", "cert 1"}};
  ASSERT_EQ(3u, r.retiredEnc.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(retired[i].first, r.retiredEnc[i].key) << i;
    EXPECT_EQ(retired[i].second, r.retiredEnc[i].cert) << i;
  }
  const std::string text = tessel::serializeRecord(r);
  // The pairs are numbered from 1 and pair 1 is the newest: the hex digits are "enc 2" and "cert
  // 3". The line feeds at both ends make the search match whole lines.
  EXPECT_NE(std::string::npos, text.find("\nretiredEnc=3\nretiredEncKey1=656e632032\nretiredEncCert1=636572742033\n"));
  TokenRecord back;
  ASSERT_TRUE(tessel::parseRecord(text, back));
  ASSERT_EQ(3u, back.retiredEnc.size());
  // The order must survive the file as well, so the pairs are compared place by place.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.retiredEnc[i].key, back.retiredEnc[i].key) << i;
    EXPECT_EQ(r.retiredEnc[i].cert, back.retiredEnc[i].cert) << i;
  }

  // A first pair retires nothing.
  TokenRecord fresh = sampleRecord();
  // The sample has no encryption key yet, so there is no earlier pair to keep.
  tessel::installEncryptionPair(fresh, "enc", "cert");
  EXPECT_TRUE(fresh.retiredEnc.empty());
}

TEST(TokenRecordFormat, DamagedRecordsAreRefused) {
  // Each case below spoils this one good record in a single place, so a refusal can be put down to
  // that place.
  const std::string good = tessel::serializeRecord(sampleRecord());
  // A verifier of exactly the right length in hex digits, two for each byte. The case that appends
  // "aa" is therefore one byte too long and otherwise well formed.
  const std::string hex32(2 * tessel::kVerifierBytes, 'a');
  // what names the damage in a failure message, and text is the record given to the parser.
  struct Case {
    const char *what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut before the end line", good.substr(0, good.find("end="))},
      {"cut inside the last line", good.substr(0, good.size() - 2)},
      {"cut inside a hex field", good.substr(0, good.find("salt=") + 9)},
      {"last line feed missing", good.substr(0, good.size() - 1)},
      {"other format version", withLine(good, "format=", "format=tessel-token-2")},
      {"format line missing", withLine(good, "format=", "")},
      {"end line altered", withLine(good, "end=", "end=0")},
      {"field name altered", withLine(good, "number=", "numbre=31303030")},
      {"line without a name", withLine(good, "type=", "type")},
      {"hex field with a non-hex digit", withLine(good, "signKey=", "signKey=7g")},
      {"hex field of odd length", withLine(good, "signKey=", "signKey=777")},
      {"negative failure count", withLine(good, "failures=", "failures=-1")},
      {"failure count too long", withLine(good, "failures=", "failures=1234567890123456789")},
      {"iteration count zero", withLine(good, "iterations=", "iterations=0")},
      {"iteration count over the stored bound", withLine(good, "iterations=", "iterations=2147483647")},
      {"iteration count too long", withLine(good, "iterations=", "iterations=10000000000000000000")},
      {"salt one byte too long", withLine(good, "salt=", "salt=" + std::string(2 * tessel::kSaltBytes + 2, '1'))},
      {"salt one byte short", withLine(good, "salt=", "salt=" + std::string(2 * tessel::kSaltBytes - 2, '1'))},
      {"verifier one byte too long", withLine(good, "verifier=", "verifier=" + hex32 + "aa")},
      {"token number empty", withLine(good, "number=", "number=")},
      {"unknown key algorithm", withLine(good, "end=", "keyAlg=ec\nend=1")},
      {"key algorithm in capitals", withLine(good, "end=", "keyAlg=SM2\nend=1")},
      {"empty key algorithm", withLine(good, "end=", "keyAlg=\nend=1")},
      {"retired pairs counted without pairs", withLine(good, "end=", "retiredEnc=1\nend=1")},
      {"retired pair count zero", withLine(good, "end=", "retiredEnc=0\nend=1")},
      {"retired pair count not a number", withLine(good, "end=", "retiredEnc=x\nend=1")},
      {"retired pair without its certificate", withLine(good, "end=", "retiredEnc=1\nretiredEncKey1=6b\nend=1")},
      {"retired pair with an empty key",
       withLine(good, "end=", "retiredEnc=1\nretiredEncKey1=\nretiredEncCert1=63\nend=1")},
      {"retired pair numbered from 0",
       withLine(good, "end=", "retiredEnc=1\nretiredEncKey0=6b\nretiredEncCert0=63\nend=1")},
      {"retired pair count above the pairs",
       withLine(good, "end=", "retiredEnc=2\nretiredEncKey1=6b\nretiredEncCert1=63\nend=1")},
      {"retired key not hex",
       withLine(good, "end=", "retiredEnc=1\nretiredEncKey1=6g\nretiredEncCert1=63\nend=1")},
  };
  // The bound on the stored iteration count grows with this setting. Without it the default of
  // 100000 counts and the bound is ten times that, 1000000, so 2147483647 is refused whatever the
  // environment of the test run holds.
  testing_support::ScopedSetting iterations("TOKEN_PIN_ITERATIONS", std::nullopt);
  for (const Case &c : cases) {
    TokenRecord r;
    // A mark in the output record: if the parser filled fields before it found the damage, the
    // mark would be gone.
    r.number = "untouched";
    EXPECT_FALSE(tessel::parseRecord(c.text, r)) << c.what;
    EXPECT_EQ(r.number, "untouched") << c.what << ": a refused record changes nothing";
  }
}

}  // namespace
