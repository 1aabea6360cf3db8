// The bash completion as bash runs it: the values an option or argument
// takes, file names only where a file fits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/emulator.h"
#include "testsupport/self_process.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;

class CliCompletion : public Cli {
 protected:
  // The words offered for the last word of line (the word being typed, may
  // be empty), one line of COMPREPLY sorted.
  std::string offered(const std::vector<std::string> &line) {
    std::string words;
    for (const std::string &w : line) words += " '" + w + "'";
    put("complete.sh", "source '" + std::string(QLCRYPT_BINARY_DIR) + "/tools/qlcrypt.bash'\n"
                       "COMP_WORDS=(qlcrypt" + words + ")\nCOMP_CWORD=" + std::to_string(line.size()) + "\n"
                       "_qlcrypt\nprintf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '\n");
    testing_support::Program bash{"/bin/bash", {file("complete.sh")}, dir.path(), "", file(".out"), file(".err"), {}};
    EXPECT_EQ(0, testing_support::runProgram(bash)) << get(".err");
    return get(".out");
  }
};

TEST_F(CliCompletion, ValuesWhereTheyFitAndFilesOnlyWhereAFileDoes) {
  // The script is the same text in every build; the emulator would take
  // the build machine's bash for a program of the target.
  if (testing_support::underEmulator()) GTEST_SKIP() << "bash is a program of the build machine";
  put("order.xml", "x");
  struct Row {
    std::vector<std::string> line;
    std::string offered;
  };
  const std::vector<Row> rows{
      {{"crypto", "sign", "--alg", ""}, "rsa sm2 "},
      {{"crypto", "encrypt", "--mode", ""}, "cbc ofb8 "},
      {{"crypto", "digest", "--alg", "sha3-2"}, "sha3-224 sha3-256 "},
      {{"codec", "base64", "de"}, "decode "},
      {{"cert", "show", "--field", "sub"}, "subject subjectKeyIdentifier "},
      {{"validate", "mo"}, "mobile "},
      {{"amount", "inrt"}, "inrt-to-as400 "},
      {{"crypto", "sign", "-i", "ord"}, "order.xml "},   // a file
      {{"crypto", "sign", "ord"}, "order.xml "},         // the input file as the argument
      {{"crypto", "genkey", "--bits", ""}, " "},         // a number: nothing offered
      {{"amount", "ord"}, " "},                          // a conversion, not a file
      {{"cert", "chain", "--s"}, "--strict "},
  };
  for (const Row &row : rows) {
    std::string line;
    for (const std::string &w : row.line) line += w + " ";
    EXPECT_EQ(row.offered, offered(row.line)) << line;
  }
}

}  // namespace
