// The software-crypto flat functions, bound by ordinal from the loaded
// library as a client binds them.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "testsupport/crypto_helpers.h"
#include "testsupport/flat_functions.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::hex;
using testing_support::rsaPair;
using testing_support::flat;
using testing_support::ScopedSetting;

// The pointer is good only while the string lives. A temporary passed as u(std::string(...)) lasts
// until the end of the full call expression, which is enough here.
const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// Signs with SHA-1 because SoftVerify checks RSA signatures with BDIGEST_SHA1.
std::string sha1Signature(const std::string &privDer, const std::string &data) {
  BKey priv(BKEY_ALG_RSA, BKEY_TYPE_PRIVATE, privDer);
  return SESign(&priv, data, BDIGEST_SHA1);
}

// ---- symmetric (19, 21, 41, 42) ----------------------------------------------

TEST(SoftSymmetric, TextKeyRoundTrip) {
  // The text has 34 bytes, not a multiple of 8: OFB-8 works byte by byte, so the cipher text has
  // the same length and needs no padding.
  const std::string plain = "transfer 1000.00 to 6222 0200 1234";
  const int n = static_cast<int>(plain.size());
  std::string cipher(plain.size(), '\0'), back(plain.size(), '\0');
  // The function writes through *out into memory the caller already owns; it allocates nothing,
  // and a null *out with a positive length is refused.
  unsigned char *out = reinterpret_cast<unsigned char *>(&cipher[0]);
  EXPECT_EQ(flat().encrypt("8bytekey", BSYM_ALG_DES, u(plain), &out, n), n);
  EXPECT_NE(cipher, plain);
  unsigned char *out2 = reinterpret_cast<unsigned char *>(&back[0]);
  EXPECT_EQ(flat().decrypt("8bytekey", BSYM_ALG_DES, u(cipher), &out2, n), n);
  EXPECT_EQ(back, plain);
  // The same as the primitive with the same key.
  BSymKey key(BSYM_ALG_DES, "8bytekey");
  std::string expected;
  // This string overload reports success as 1, whereas the flat function returns the number of
  // bytes.
  ASSERT_EQ(SEEncrypt(&key, plain, expected, BSYM_MODE_OFB8), 1);
  EXPECT_EQ(cipher, expected);
}

TEST(SoftSymmetric, OtherAlgorithmsAndShortKeysFail) {
  // The last two rows have a valid algorithm but no usable key: "7bytes!" is one byte under the 8
  // that DES needs, and a null key is refused too.
  struct Case {
    int alg;
    const char *key;
  } cases[] = {{BSYM_ALG_RC5, "8bytekey"}, {BSYM_ALG_NONE, "8bytekey"}, {0x999, "8bytekey"}, {BSYM_ALG_DES, "7bytes!"},
               {BSYM_ALG_DES, nullptr}};
  for (const auto &c : cases) {
    unsigned char buf[16];
    // The fill pattern makes even a partial write visible after a refused call.
    std::memset(buf, 0xAB, sizeof buf);
    unsigned char *out = buf;
    const unsigned char in[16] = {1, 2, 3};
    EXPECT_EQ(flat().encrypt(c.key, c.alg, in, &out, 16), -1) << c.alg;
    EXPECT_EQ(flat().decrypt(c.key, c.alg, in, &out, 16), -1) << c.alg;
    for (unsigned char b : buf) ASSERT_EQ(b, 0xAB) << "output untouched";
  }
  // The same size limit holds for the entry point that takes key bytes and a length.
  const unsigned char key[7] = {1, 2, 3, 4, 5, 6, 7};
  unsigned char buf[4], *out = buf;
  EXPECT_EQ(flat().desEncrypt(key, 7, buf, &out, 4), -1);
}

TEST(SoftSymmetric, DesUsesTheFirstEightKeyBytes) {
  const std::string plain(40, 'p');
  auto run = [&](const std::string &key) {
    std::string c(plain.size(), '\0');
    unsigned char *out = reinterpret_cast<unsigned char *>(&c[0]);
    // The literal 40 is the size of plain and must change with it.
    EXPECT_EQ(flat().desEncrypt(u(key), static_cast<int>(key.size()), u(plain), &out, 40), 40);
    return c;
  };
  // Both keys have 12 bytes and differ only from the ninth on, which the DES schedule never sees.
  const std::string a = run(std::string("8bytekeyTAIL", 12)), b = run(std::string("8bytekeyOTHE", 12));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, run("8bytekey"));
  // DES ignores the lowest bit of each key byte, so a replacement must differ in a higher one: '8'
  // is 0x38 and 'A' is 0x41, which differ in 0x79.
  EXPECT_NE(a, run("Abytekey"));
  std::string back(40, '\0');
  unsigned char *out = reinterpret_cast<unsigned char *>(&back[0]);
  // Decrypting with yet another tail, and a key length of 10, must still restore the text.
  EXPECT_EQ(flat().desDecrypt(u(std::string("8bytekeyXX")), 10, u(a), &out, 40), 40);
  EXPECT_EQ(back, plain);
  // Key bytes may hold zeros: the length counts, not a terminator.
  const std::string zeros("\0\x10\x20\x30\x40\x50\x60\x70", 8);
  EXPECT_NE(run(zeros), run(std::string("\0\0\0\0\0\0\0\0", 8)));
}

TEST(SoftSymmetric, BadPointersAndLengths) {
  unsigned char buf[8] = {0}, *out = buf, *null = nullptr;
  const unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each call breaks one argument and keeps the others valid, so a -1 points to that argument.
  EXPECT_EQ(flat().encrypt("8bytekey", BSYM_ALG_DES, buf, nullptr, 8), -1);
  EXPECT_EQ(flat().encrypt("8bytekey", BSYM_ALG_DES, buf, &null, 8), -1);
  EXPECT_EQ(flat().encrypt("8bytekey", BSYM_ALG_DES, nullptr, &out, 8), -1);
  EXPECT_EQ(flat().encrypt("8bytekey", BSYM_ALG_DES, buf, &out, -1), -1);
  // With length 0 nothing is read or written, so null pointers are accepted and the result is a
  // count of 0, not an error.
  EXPECT_EQ(flat().encrypt("8bytekey", BSYM_ALG_DES, nullptr, &null, 0), 0);
  EXPECT_EQ(flat().desEncrypt(nullptr, 8, buf, &out, 8), -1);
  EXPECT_EQ(flat().desEncrypt(key, -8, buf, &out, 8), -1);
  EXPECT_EQ(flat().desDecrypt(key, 8, buf, nullptr, 8), -1);
  // All the arguments below are valid, so the -1 comes from the SYM_IV value alone. It stands last
  // because the override object lives to the end of the test.
  ScopedSetting iv("SYM_IV", std::string("short"));
  EXPECT_EQ(flat().desEncrypt(key, 8, buf, &out, 8), -1);
}

// ---- RC4 (17) ----------------------------------------------------------------

std::string rc4(const std::string &in, const char *key) {
  // SoftRc4 returns nothing, so a refused call shows only as an output that is still all zero
  // bytes.
  std::string out(in.size(), '\0');
  unsigned char *p = reinterpret_cast<unsigned char *>(&out[0]);
  flat().rc4(u(in), static_cast<int>(in.size()), &p, key);
  return out;
}

TEST(SoftRc4, KeysAndDefaultKey) {
  const std::string plain = "Plaintext";
  // Published RC4 vector: key "Key", plain text "Plaintext".
  EXPECT_EQ(hex(rc4(plain, "Key")), "bbf316e8d940af0ad3");
  // RC4 XORs the data with a key stream, so a second run with the same key cancels the first.
  EXPECT_EQ(rc4(rc4(plain, "Key"), "Key"), plain);
  // The key written here must equal the built-in value of RC4_DEFAULT_KEY. Null and keys under two
  // characters fall back to that setting, while "xy" is just long enough to be used as given.
  const std::string byDefault = rc4(plain, "wpk294");
  EXPECT_EQ(rc4(plain, ""), byDefault);
  EXPECT_EQ(rc4(plain, "x"), byDefault);
  EXPECT_EQ(rc4(plain, nullptr), byDefault);
  EXPECT_NE(rc4(plain, "xy"), byDefault);
  {
    // The setting is read at each call, so an override takes effect at once and must give the
    // published vector again.
    ScopedSetting key("RC4_DEFAULT_KEY", std::string("Key"));
    EXPECT_EQ(hex(rc4(plain, "")), "bbf316e8d940af0ad3");
  }
  {
    ScopedSetting key("RC4_DEFAULT_KEY", std::string());
    EXPECT_EQ(rc4(plain, ""), std::string(plain.size(), '\0')) << "no key, output untouched";
  }
  // These calls have no result to check: they must return without a crash and leave the buffer
  // alone.
  unsigned char buf[4] = {9, 9, 9, 9}, *p = buf;
  flat().rc4(nullptr, 4, &p, "Key");
  flat().rc4(buf, -1, &p, "Key");
  flat().rc4(buf, 4, nullptr, "Key");
  EXPECT_EQ(buf[0], 9);
}

// ---- HMAC (22, 23) and digest (20) ---------------------------------------------

TEST(SoftHmac, LengthsAndVectors) {
  struct Case {
    SoftHmacMd5_fn f;  // the SHA-1 one has the same type
    int len;
    const char *hexCode;
  } cases[] = {{flat().hmacMd5, 16, "750c783e6ab0b503eaa86e310a5db738"},
               {flat().hmacSha1, 20, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"}};
  for (const auto &c : cases) {
    unsigned char out[32];
    // The fill lets the check of out[len] prove that nothing is written past the code, at index 16
    // for MD5 and 20 for SHA-1.
    std::memset(out, 0xCC, sizeof out);
    int len = -1;
    c.f(u(std::string("Jefe")), 4, "what do ya want for nothing?", out, &len);
    ASSERT_EQ(len, c.len);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len))), c.hexCode);
    EXPECT_EQ(out[len], 0xCC);
    // Starting from -1 shows that the function itself sets the length to 0 before it checks the
    // other arguments.
    len = -1;
    c.f(nullptr, 4, "msg", out, &len);
    EXPECT_EQ(len, 0);
    len = -1;
    c.f(u(std::string("Jefe")), 4, nullptr, out, &len);
    EXPECT_EQ(len, 0);
    // With no place for the length the function returns at once, so this only has to survive.
    c.f(u(std::string("Jefe")), 4, "msg", out, nullptr);
    len = -1;
    // A null key is allowed when its length is 0, unlike the null key of length 4 above.
    c.f(nullptr, 0, "", out, &len);
    EXPECT_EQ(len, c.len) << "empty key, empty message";
  }
}

TEST(SoftDigest, DigestsAndUnknownCode) {
  struct Case {
    int code, len;
    const char *hexDigest;
  } cases[] = {{BDIGEST_MD5, 16, "900150983cd24fb0d6963f7d28e17f72"},
               {BDIGEST_SHA1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"}};
  for (const auto &c : cases) {
    unsigned char out[32];
    int len = 0;
    char err[256] = "";
    ASSERT_EQ(flat().digest(u(std::string("abc")), 3, c.code, out, &len, err), 1);
    ASSERT_EQ(len, c.len);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len))), c.hexDigest);
  }
  // Sentinel values in out and len show that a failed digest leaves both alone; the HMAC
  // functions, in contrast, reset the length to 0.
  unsigned char out[32] = {0x5A};
  int len = 77;
  char err[256];
  std::memset(err, 'x', sizeof err);
  EXPECT_EQ(flat().digest(u(std::string("abc")), 3, 0x305, out, &len, err), 0);
  EXPECT_STREQ(err, "Digest Algorithm undefined");
  // The message has 26 characters, so its zero is err[26] and err[27] is the first byte that must
  // keep the fill.
  EXPECT_EQ(err[27], 'x') << "only the message and its zero are written";
  EXPECT_EQ(len, 77);
  EXPECT_EQ(out[0], 0x5A);
  // A null message buffer is allowed: the failure is then reported by the result alone.
  EXPECT_EQ(flat().digest(u(std::string("abc")), 3, 0x305, out, &len, nullptr), 0);
  // Null data is refused with length 3 but accepted with length 0, which gives the 16-byte MD5 of
  // an empty message.
  EXPECT_EQ(flat().digest(nullptr, 3, BDIGEST_MD5, out, &len, err), 0);
  EXPECT_EQ(flat().digest(nullptr, 0, BDIGEST_MD5, out, &len, err), 1);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(flat().digest(u(std::string("abc")), -1, BDIGEST_MD5, out, &len, err), 0);
  EXPECT_EQ(flat().digest(u(std::string("abc")), 3, BDIGEST_MD5, nullptr, &len, err), 0);
  EXPECT_EQ(flat().digest(u(std::string("abc")), 3, BDIGEST_MD5, out, nullptr, err), 0);
}

// ---- signature verification (39) ---------------------------------------------

TEST(SoftVerify, Messages) {
  const auto &kp = rsaPair(1024);
  const std::string data = "statement 2026-12";
  const std::string sig = sha1Signature(kp.priv, data);
  const std::string otherSig = sha1Signature(kp.priv, "other data");
  // One byte above the limit of 2048, so the length check refuses it before any attempt to read a
  // key.
  const std::string big(2049, '\x30'), garbage = "0123456789";
  // The rows follow the order of the checks in SoftVerify. A 1024-bit key has 128-byte signatures,
  // so 127 bytes fail the length check. One extra byte passes it, as only a shorter signature or
  // one above 2048 bytes is refused there, and then fails in the verification itself.
  struct Case {
    std::string key, sig;
    int result;
    const char *message;
  } cases[] = {
      {kp.pub, sig, 1, ""},
      {big, sig, 0, "QLCR034 SEVerify Public Key Length Error."},
      {garbage, sig, 0, "public key load err"},
      {"", sig, 0, "QLCR035 SEVerify Invalid Public Key."},
      {kp.pub, sig.substr(0, 127), 0, "QLCR036 SEVerify Signature Length Error."},
      {kp.pub, std::string(2049, 's'), 0, "QLCR036 SEVerify Signature Length Error."},
      {kp.pub, otherSig, 0, "QLCR037 SEVerify Signature Error."},
      {kp.pub, sig + "x", 0, "QLCR037 SEVerify Signature Error."},
  };
  for (const auto &c : cases) {
    char msg[64];
    // Success writes no message, so the buffer must start as an empty string for the first row to
    // compare equal.
    std::memset(msg, 0, sizeof msg);
    EXPECT_EQ(flat().verify(u(c.key), static_cast<int>(c.key.size()), u(data), static_cast<int>(data.size()), u(c.sig),
                          static_cast<int>(c.sig.size()), msg),
              c.result)
        << c.message;
    EXPECT_STREQ(msg, c.message);
  }
  // A private key is no public key.
  char msg[64] = "";
  EXPECT_EQ(flat().verify(u(kp.priv), static_cast<int>(kp.priv.size()), u(data), static_cast<int>(data.size()), u(sig),
                        static_cast<int>(sig.size()), msg),
            0);
  EXPECT_STREQ(msg, "public key load err");
  // Null pointers and negative lengths.
  EXPECT_EQ(flat().verify(nullptr, 140, u(data), 4, u(sig), 128, msg), 0);
  // A negative length is caught by the same check as one that is too large, hence the same
  // message.
  EXPECT_EQ(flat().verify(u(kp.pub), -1, u(data), 4, u(sig), 128, msg), 0);
  EXPECT_STREQ(msg, "QLCR034 SEVerify Public Key Length Error.");
  // Bad data has no message of its own: its check is joined to the verification, so it ends as a
  // signature error.
  EXPECT_EQ(flat().verify(u(kp.pub), static_cast<int>(kp.pub.size()), nullptr, 4, u(sig), 128, msg), 0);
  EXPECT_STREQ(msg, "QLCR037 SEVerify Signature Error.");
  EXPECT_EQ(flat().verify(u(kp.pub), static_cast<int>(kp.pub.size()), u(data), 4, nullptr, 128, msg), 0);
  EXPECT_STREQ(msg, "QLCR036 SEVerify Signature Length Error.");
  // Only the first 4 bytes of the signed text are passed, so verification fails, and the refusal
  // has to cope with a null message buffer.
  EXPECT_EQ(flat().verify(u(kp.pub), static_cast<int>(kp.pub.size()), u(data), 4, u(sig), 128, nullptr), 0);
}

TEST(SoftVerify, OtherKeySizes) {
  const std::string data = "data";
  // Signatures are 64 and 256 bytes long here, which shows that the required length follows the
  // key and is not fixed at 128.
  for (int bits : {512, 2048}) {
    const auto &kp = rsaPair(bits);
    const std::string sig = sha1Signature(kp.priv, data);
    char msg[64] = "";
    EXPECT_EQ(flat().verify(u(kp.pub), static_cast<int>(kp.pub.size()), u(data), 4, u(sig),
                          static_cast<int>(sig.size()), msg),
              1)
        << bits << " " << msg;
  }
}

// ---- several threads at once ---------------------------------------------------

TEST(SoftEntries, ReentrantOnDistinctKeys) {
  // The key pair, data and signature are made before the threads start and are only read by them.
  const auto &kp = rsaPair(1024);
  const std::string data = "shared data";
  const std::string sig = sha1Signature(kp.priv, data);
  constexpr int kThreads = 8, kRounds = 200;
  // Each thread writes only its own element and the vector never grows, so no lock is needed. The
  // counts are checked in the main thread after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest may be captured by
    // reference, as the threads are joined before those objects go away.
    threads.emplace_back([&, t] {
      // The key has 9 characters, such as "key3-----". The text call below passes all 9 and
      // desDecrypt passes 8, yet they agree because DES takes the first 8.
      const std::string key = "key" + std::to_string(t) + "-----";
      const std::string plain = "message of thread " + std::to_string(t);
      const int n = static_cast<int>(plain.size());
      BSymKey sym(BSYM_ALG_DES, key);
      std::string expected;
      // The reference cipher text is made once per thread with its own key object, then compared
      // in every round.
      SEEncrypt(&sym, plain, expected, BSYM_MODE_OFB8);
      for (int r = 0; r < kRounds; ++r) {
        std::string c(plain.size(), '\0'), b(plain.size(), '\0');
        unsigned char *pc = reinterpret_cast<unsigned char *>(&c[0]), *pb = reinterpret_cast<unsigned char *>(&b[0]);
        if (flat().encrypt(key.c_str(), BSYM_ALG_DES, u(plain), &pc, n) != n || c != expected) ++failures[t];
        if (flat().desDecrypt(u(key), 8, u(c), &pb, n) != n || b != plain) ++failures[t];
        // 20 bytes hold both results written here, SHA-1 and HMAC-SHA1.
        unsigned char md[20];
        int len = 0;
        char err[256];
        if (!flat().digest(u(plain), n, BDIGEST_SHA1, md, &len, err) || len != 20) ++failures[t];
        // len still holds 20 from the digest, but the function resets it to 0 first, so finding 20
        // again means the code was written.
        flat().hmacSha1(u(key), 8, plain.c_str(), md, &len);
        if (len != 20) ++failures[t];
        char msg[64];
        // Verification runs in rounds 0, 10, up to 190, which is 20 times per thread.
        if (r % 10 == 0 && flat().verify(u(kp.pub), static_cast<int>(kp.pub.size()), u(data),
                                       static_cast<int>(data.size()), u(sig), 128, msg) != 1)
          ++failures[t];
      }
    });
  }
  // All threads must be joined before failures is read, or the reads would race with the
  // increments.
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
