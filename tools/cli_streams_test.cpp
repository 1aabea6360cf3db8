// Base64 through the tool in pieces: the same text and bytes, and the same
// refusals, as the library's one call over the whole input, wherever the
// pieces fall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "testsupport/crypto_helpers.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliStreams : public Cli {};

// Bytes that every value of a byte takes, n of them.
std::string bytesOf(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// Base64 in lines of 76, as mail and the base64 program write it.
std::string wrapped(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\n";
  return out;
}

TEST_F(CliStreams, EncodingGivesTheTextOfOneCall) {
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), (size_t(1) << 20) + 1, (size_t(3) << 20) + 2}) {
    std::string data = bytesOf(n);
    put("data", data);
    std::string expected = data.empty() ? std::string() : Base64::Encode(data) + "\n";
    Outcome file = run({"codec", "base64", "encode", "data"});
    EXPECT_EQ(0, file.status) << n << ": " << file.err;
    EXPECT_TRUE(file.out == expected) << n;
    Outcome piped = run({"codec", "base64", "encode"}, data);
    EXPECT_TRUE(piped.out == expected) << n;
  }
}

TEST_F(CliStreams, DecodingGivesTheBytesAndRefusalsOfOneCall) {
  const std::string body = wrapped(Base64::Encode(bytesOf(300000)));  // more than one piece
  // Where the first piece ends (the tool reads 1 MiB at a time): a text
  // whose first "=" is its last byte, with 2 characters of a group before it.
  const std::string edge = std::string((1u << 20) - 2, 'A') + "\n";
  struct Case {
    std::string text;
    bool strict;  // of the strict form (the alphabet in groups of four, "=" at the end only)
  };
  const std::vector<Case> cs{
      {body, true},
      {body + "QQ==\n", true},
      {body + "QUI=", true},
      {body + "QQ", false},          // a group cut after 2: nothing decodes
      {body + "QUI", false},         // after 3: its 2 bytes
      {body + "Q", false},           // after 1: nothing decodes
      {body + "QQ=\n=", true},       // the second "=" is not next to the first: nothing decodes
      {body + "QQ==QUJD", false},    // the first "=" ends the text
      {"*" + body + "#", false},     // bytes outside the alphabet are skipped
      {edge + "==\n", true},
      {edge + "=\n=", true},
      {"QUJDQ", false},              // short texts: the library's rules for a few characters
      {"QUJD=", false},
      {" \n", true},
      {"====", false},
  };
  for (size_t i = 0; i < cs.size(); ++i) {
    const Case &c = cs[i];
    put("text", c.text);
    std::string whole = Base64::Decode(c.text);
    bool blank = c.text.find_first_not_of(" \t\r\n") == std::string::npos;
    for (bool lenient : {false, true}) {
      SCOPED_TRACE("case " + std::to_string(i) + (lenient ? " lenient" : " strict"));
      bool refused = (!lenient && !c.strict) || (whole.empty() && !blank);
      std::vector<std::string> args{"codec", "base64", "decode", "text"};
      if (lenient) args.push_back("--lenient");
      Outcome r = run(args);
      EXPECT_EQ(refused ? 1 : 0, r.status) << r.err;
      if (refused) {
        EXPECT_EQ("", r.out);
        continue;
      }
      EXPECT_TRUE(r.out == whole) << r.out.size() << " bytes, not " << whole.size();
      args.push_back("--hex");
      EXPECT_TRUE(run(args).out == testing_support::hex(whole) + "\n");
      args.back() = "--base64";
      EXPECT_TRUE(run(args).out == Base64::Encode(whole) + "\n");
    }
  }
  // Into a file that is there: a refusal found at the end leaves it whole.
  put("out", "old");
  put("text", body + "Q");
  EXPECT_EQ(1, run({"codec", "base64", "decode", "text", "--lenient", "-o", "out"}).status);
  EXPECT_EQ("old", get("out"));
}

}  // namespace
