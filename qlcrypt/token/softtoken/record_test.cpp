// The record reader against damaged records: whatever is cut, altered or
// oversized, the reader refuses the record instead of reading a part of it.
#include "qlcrypt/token/softtoken/internal/record.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/test_support.h"
#include "qlcrypt/token/softtoken/testing/sample_record.h"

namespace {

using testing_support::sampleRecord;
using tessel::TokenRecord;

// The text with the first line that starts with prefix replaced (or removed
// when line is empty).
std::string withLine(const std::string &text, const std::string &prefix, const std::string &line) {
  // A match at 0 is the first line. Otherwise the search is repeated with a line feed in front, so
  // that only the start of a line counts, and the + 1 steps over that line feed. The prefix must
  // occur in the text: npos + 1 is 0, which would replace the first line instead.
  size_t at = text.find(prefix);
  if (at != 0) at = text.find("\n" + prefix) + 1;
  size_t end = text.find('\n', at) + 1;
  // The replacement may hold several lines: "keyAlg=rsa\nend=1" in place of the end line inserts a
  // line before it.
  return text.substr(0, at) + (line.empty() ? "" : line + "\n") + text.substr(end);
}

// The sample's signing certificate has a zero byte in its middle, so this also shows that hex
// carries arbitrary bytes. The encryption key is not set in the sample and has to come back empty.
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
  TokenRecord r = sampleRecord();
  const std::string rsa = tessel::serializeRecord(r);
  EXPECT_EQ(std::string::npos, rsa.find("keyAlg"));
  r.keyAlg = tessel::KeyAlg::Sm2;
  const std::string sm2 = tessel::serializeRecord(r);
  // Comparing the whole text pins the place of the new line, directly before the end line, and
  // shows that nothing else differs.
  EXPECT_EQ(withLine(rsa, "end=", "keyAlg=sm2\nend=1"), sm2);
  // The last case puts the line right after the format line: the reader collects the lines in a
  // map, so their order does not matter.
  struct Case {
    std::string text;
    tessel::KeyAlg alg;
  } cases[] = {{rsa, tessel::KeyAlg::Rsa},
               {sm2, tessel::KeyAlg::Sm2},
               {withLine(rsa, "end=", "keyAlg=rsa\nend=1"), tessel::KeyAlg::Rsa},
               {withLine(rsa, "format=", "format=tessel-token-1\nkeyAlg=sm2"), tessel::KeyAlg::Sm2}};
  for (const Case &c : cases) {
    TokenRecord back;
    // Starts from the opposite algorithm, so a reader that left the field alone would fail the
    // comparison.
    back.keyAlg = c.alg == tessel::KeyAlg::Rsa ? tessel::KeyAlg::Sm2 : tessel::KeyAlg::Rsa;
    ASSERT_TRUE(tessel::parseRecord(c.text, back)) << c.text;
    EXPECT_EQ(c.alg, back.keyAlg) << c.text;
    EXPECT_EQ(r.signKey, back.signKey);
  }
}

TEST(TokenRecordFormat, DamagedRecordsAreRefused) {
  const std::string good = tessel::serializeRecord(sampleRecord());
  // Two hex digits for each byte: valid hex of exactly the right length, so that the "aa" added
  // below makes the verifier one byte too long and nothing else wrong.
  const std::string hex32(2 * tessel::kVerifierBytes, 'a');
  // Cutting two characters leaves "end=" without its value and line feed, and cutting at "salt=" +
  // 9 keeps four hex digits of the salt. The altered name "numbre" leaves the number missing,
  // which reads as empty and is refused. 2147483647 has few enough digits to be parsed and fails
  // only against the iteration bound, whereas the 20-digit count already fails on its length.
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
  };
  // The iteration bound follows this setting. A large value would raise it as far as 2147483647,
  // and the case that expects this count to be refused would then fail.
  testing_support::ScopedSetting iterations("TOKEN_PIN_ITERATIONS", std::nullopt);
  for (const Case &c : cases) {
    TokenRecord r;
    // A marker value: it would be lost if the reader filled the caller's record field by field
    // instead of a temporary one.
    r.number = "untouched";
    EXPECT_FALSE(tessel::parseRecord(c.text, r)) << c.what;
    EXPECT_EQ(r.number, "untouched") << c.what << ": a refused record changes nothing";
  }
}

}  // namespace
