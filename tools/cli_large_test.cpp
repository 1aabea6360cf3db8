// Large inputs: digests stream through OpenSSL, so an input of any size is
// hashed (the library's functions take at most 2 GiB - 1 bytes), and an
// input too large for a token call (2 GiB, or more than the token's wide
// strings carry) is refused before it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "testsupport/crypto_helpers.h"
#include "testsupport/flat_functions.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

class CliLarge : public Cli {};

TEST_F(CliLarge, InputsOver2GiBAreHashedWhole) {
  // Sparse: no disk space is taken.
  put("huge", "");
  std::filesystem::resize_file(file("huge"), (2ull << 30) + 4096);
  Outcome r = run({"crypto", "digest", "huge"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("24db4470b0b9e530e17cd6dc351bf1d8fd05bd5b\n", r.out);  // SHA-1 of 2 GiB + 4 KiB of zeros
  Outcome sign = run({"token", "sign", "huge"}, "", {{"QLCRYPT_PIN", "1"}});
  EXPECT_EQ(1, sign.status);
  EXPECT_NE(std::string::npos, sign.err.find("2 GiB")) << sign.err;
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
