// Large inputs: digests stream through OpenSSL and Base64 through the
// library in pieces, so an input of any size is taken in little memory (the
// library's functions take at most 2 GiB - 1 bytes); an input too large for
// the library, or for the token's wide strings, is refused before it is
// read, and lack of memory is told as such.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "testsupport/crypto_helpers.h"
#include "testsupport/emulator.h"
#include "testsupport/flat_functions.h"
#include "testsupport/sanitizer.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliLarge : public Cli {
 protected:
  // The tool run with its address space limited to kib KiB (ulimit -v).
  Outcome runLimited(unsigned long kib, const std::vector<std::string> &args) {
    std::vector<std::string> words{"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", QLCRYPT_CLI_FILE};
    words.insert(words.end(), args.begin(), args.end());
    testing_support::Program sh{"/bin/sh", words, dir.path(), "", file(".stdout"), file(".stderr"), {}};
    for (const auto &e : env) sh.env[e.first] = e.second;
    Outcome r;
    r.status = testing_support::runProgram(sh);
    r.out = get(".stdout");
    r.err = get(".stderr");
    return r;
  }
  // Why an address space limit cannot be tried here; empty when it can.
  static std::string noLimits() {
#if defined(QLCRYPT_TEST_UNDER_ASAN)
    return "address space limits do not work with the sanitizers";
#else
    return testing_support::underEmulator() ? "the emulator does not apply address space limits" : "";
#endif
  }
};

TEST_F(CliLarge, Base64OfInputsOver2GiBStreamsInLittleMemory) {
  // Sparse: no disk space is taken. 2 GiB + 4 KiB of zeros is a whole
  // number of groups of 3.
  put("huge", "");
  const unsigned long long size = (2ull << 30) + 4096;
  std::filesystem::resize_file(file("huge"), size);
  const std::string fifo = file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  unsigned long long letters = 0;
  std::string last;
  std::thread reader([&] {
    std::FILE *f = std::fopen(fifo.c_str(), "rb");
    if (!f) return;
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      for (size_t i = 0; i < n; ++i) letters += buf[i] == 'A';
      last.assign(buf.data() + n - 1, 1);
    }
    std::fclose(f);
  });
  std::vector<std::string> args{"codec", "base64", "encode", "huge", "-o", "fifo"};
  Outcome r = noLimits().empty() ? runLimited(512 * 1024, args) : run(args);
  if (r.status != 0) std::thread([&] { cli_testing::spit(fifo, ""); }).join();
  reader.join();
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(size / 3 * 4, letters);
  EXPECT_EQ("\n", last);
}

TEST_F(CliLarge, CommandsThatMeetTheLibrarysLimitSaySoBeforeReading) {
  put("huge", "");
  std::filesystem::resize_file(file("huge"), 2ull << 30);
  put("des.key", "12345678");
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"codec", "lzw", "compress", "huge"},
           {"codec", "bcd", "huge"},
           {"crypto", "encrypt", "--alg", "des", "--key-file", "des.key", "huge"},
           {"config", "ini", "huge"},
           {"token", "sign", "huge"}}) {
    Outcome r = run(args, "", {{"QLCRYPT_PIN", "1"}});
    EXPECT_EQ(1, r.status) << args[1];
    EXPECT_NE(std::string::npos, r.err.find("less than 2 GiB")) << args[1] << ": " << r.err;
  }
}

TEST_F(CliLarge, LackOfMemoryIsToldAsSuch) {
  if (!noLimits().empty()) GTEST_SKIP() << noLimits();
  put("large", "");
  std::filesystem::resize_file(file("large"), 600u << 20);
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"codec", "bcd", "large"}, {"codec", "lzw", "compress", "large"}, {"config", "properties", "large"}}) {
    Outcome r = runLimited(384 * 1024, args);
    EXPECT_EQ(1, r.status) << args[1];
    EXPECT_NE(std::string::npos, r.err.find("qlcrypt: not enough memory")) << args[1] << ": " << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("bad_alloc")) << r.err;
  }
}

// An envelope that the token cannot open for lack of memory is not one
// "made for another recipient, or damaged"; with memory it opens.
TEST_F(CliLarge, AnEnvelopeOpenedWithoutMemoryIsToldAsSuch) {
  if (!noLimits().empty()) GTEST_SKIP() << noLimits();
  enrolToken();
  env["QLCRYPT_PIN"] = kFactoryPin;
  const std::string content(96u << 20, 'e');
  put("large", content);
  ASSERT_EQ(0, run({"token", "envelope", "-i", "large", "-o", "large.p7"}).status);
  Outcome r = runLimited(384 * 1024, {"token", "open", "-i", "large.p7", "-o", "out"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("not enough memory")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("another recipient")) << r.err;
  Outcome opened = run({"token", "open", "-i", "large.p7", "-o", "out"});
  EXPECT_EQ(0, opened.status) << opened.err;
  EXPECT_TRUE(get("out") == content);
}

TEST_F(CliLarge, InputsOver2GiBAreHashedWhole) {
  // Sparse: no disk space is taken.
  put("huge", "");
  std::filesystem::resize_file(file("huge"), (2ull << 30) + 4096);
  Outcome r = run({"crypto", "digest", "huge"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("24db4470b0b9e530e17cd6dc351bf1d8fd05bd5b\n", r.out);  // SHA-1 of 2 GiB + 4 KiB of zeros
}

TEST_F(CliLarge, InputsBeyondTheTokensWideStringsAreRefusedUpFront) {
  // Sparse, one byte over what one wide string carries as Base64.
  put("big", "");
  std::filesystem::resize_file(file("big"), 1610612734ull);
  for (const char *command : {"sign", "envelope", "open"}) {
    Outcome r = run({"token", command, "big"}, "", {{"QLCRYPT_PIN", "1"}});
    EXPECT_EQ(1, r.status) << command;
    EXPECT_NE(std::string::npos, r.err.find("1610612733 bytes")) << command << ": " << r.err;
  }
}

TEST_F(CliLarge, DigestsAndCodesMatchTheLibrarysOverManyPieces) {
  std::string data;
  for (long long i = 0; data.size() < (3u << 20) + 17; ++i) data += std::to_string(i * 7919) + ",";
  put("data", data);
  put("key", "a key");
  for (const char *alg : {"md5", "sha1"}) {
    Outcome a = run({"crypto", "digest", "--alg", alg, "data"}), b = run({"crypto", "digest", "--alg", alg}, data);
    EXPECT_EQ(0, a.status) << a.err;
    EXPECT_EQ(a.out, b.out) << alg;
    Outcome h = run({"crypto", "hmac", "--alg", alg, "--key-file", "key", "data"});
    EXPECT_EQ(0, h.status) << h.err;
    std::string code = std::string(alg) == "md5" ? SEHMAC_MD5("a key", data) : SEHMAC_SHA1("a key", data);
    EXPECT_EQ(testing_support::hex(code) + "\n", h.out) << alg;
    unsigned char digest[64] = {0};
    int n = 0;
    char error[256] = {0};
    ASSERT_EQ(1, testing_support::flat().digest(reinterpret_cast<const unsigned char *>(data.data()),
                                                 static_cast<int>(data.size()),
                                                 std::string(alg) == "md5" ? BDIGEST_MD5 : BDIGEST_SHA1, digest, &n,
                                                 error));
    EXPECT_EQ(testing_support::hex(std::string(reinterpret_cast<char *>(digest), static_cast<size_t>(n))) + "\n", a.out)
        << alg;
  }
}

}  // namespace
