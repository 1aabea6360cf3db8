// What the tool writes when its standard output is a terminal: text in
// UTF-8 as to a pipe, and no binary bytes (a hint to -o, --hex, --base64).
// Standard output is the far end of a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/self_process.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliTerminal : public Cli {
 protected:
  void SetUp() override {
    put("sm2_user.der", fixture("sm2_user.der"));
    put("abc", "abc");
    put("abc.b64", "YWJj\n");
    ASSERT_EQ(0, run({"crypto", "genkey", "--bits", "1024", "--public-out", "pub.der", "--private-out", "priv.der"}).status);
  }

  // Runs the tool with standard output (or error) on a terminal; its out
  // (or err) is what the terminal received, line ends as the terminal gives
  // them ("\r\n").
  Outcome runAtTerminal(const std::vector<std::string> &args, bool errorAtTerminal = false,
                        const std::string &input = "") {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(0, grantpt(master));
    EXPECT_EQ(0, unlockpt(master));
    std::string slave = ptsname(master);
    testing_support::Program tool{QLCRYPT_CLI_FILE, args, dir.path(), input.empty() ? file("abc") : input,
                                  errorAtTerminal ? file(".stdout") : slave, errorAtTerminal ? slave : file(".stderr"),
                                  {{"QLCRYPT_PIN", std::nullopt}}};
    for (const auto &e : env) tool.env[e.first] = e.second;
    Outcome r;
    r.status = testing_support::runProgram(tool);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    r.out = errorAtTerminal ? get(".stdout") : seen;
    r.err = errorAtTerminal ? seen : get(".stderr");
    close(master);
    return r;
  }
};

TEST_F(CliTerminal, TextIsUtf8AndBinaryIsRefusedWithAHint) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;  // exact, when status is 0
  };
  const std::vector<Row> rows{
      {{"cert", "show", "sm2_user.der", "--field", "subject", "--sub", "CN"}, 0, "张三\r\n"},
      {{"crypto", "digest", "-i", "abc"}, 0, "a9993e364706816aba3e25717850c26c9cd0d89d\r\n"},
      {{"crypto", "sign", "--private-key", "priv.der", "-i", "abc", "--hex"}, 0, ""},
      {{"codec", "base64", "decode", "-i", "abc.b64", "--hex"}, 0, "616263\r\n"},
      {{"cert", "show", "sm2_user.der", "--field", "publicKey"}, 2, ""},
      {{"crypto", "sign", "--private-key", "priv.der", "-i", "abc"}, 2, ""},
      {{"crypto", "genkey", "--bits", "1024", "--public-out", "-", "--private-out", "k.der"}, 2, ""},
      {{"codec", "base64", "decode", "-i", "abc.b64"}, 2, ""},
      {{"codec", "lzw", "compress", "-i", "abc"}, 2, ""},
  };
  for (const Row &row : rows) {
    std::string line;
    for (const std::string &a : row.args) line += a + " ";
    Outcome r = runAtTerminal(row.args);
    EXPECT_EQ(row.status, r.status) << line << r.err;
    if (row.status == 0 && !row.out.empty()) {
      EXPECT_EQ(row.out, r.out) << line;
    }
    if (row.status == 2) {
      EXPECT_EQ("", r.out) << line;
      EXPECT_NE(std::string::npos, r.err.find("not written to a terminal: give -o FILE, or --hex or --base64"))
          << line << r.err;
    }
  }
}

TEST_F(CliTerminal, StandardInputShowsTheBytesSoFar) {
  // Standard input of no known size, given in two parts a second apart:
  // the progress line tells the bytes taken so far.
  const std::string fifo = file("input.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::thread writer([&] {
    std::ofstream in(fifo, std::ios::binary);
    const std::string part(3u << 20, 'x');
    in.write(part.data(), static_cast<std::streamsize>(part.size()));
    in.flush();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    in.write(part.data(), static_cast<std::streamsize>(part.size()));
  });
  Outcome r = runAtTerminal({"crypto", "digest", "--alg", "sha256"}, true, fifo);
  writer.join();
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(65u, r.out.size()) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("qlcrypt: hashing 3.0 MiB so far")) << r.err;
}

}  // namespace
