// libconfcrypt as its callers use it: loaded, its functions bound by ordinal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/module.h"
#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;
using testing_support::ScopedSetting;
using testing_support::TempDir;

// Members are initialised in declaration order, so module has to stay first: each bind call below
// passes it to procByOrdinal.
struct Confcrypt {
  platform::ModuleHandle module = platform::loadModule(CONFCRYPT_LIBRARY_FILE);
  template <typename Fn>
  Fn bind(unsigned n) const {
    return reinterpret_cast<Fn>(platform::procByOrdinal(module, n));
  }
  ConfDecryptFile_fn decrypt = bind<ConfDecryptFile_fn>(CONFCRYPT_ORDINAL_ConfDecryptFile);
  ConfFreeBuffer_fn release = bind<ConfFreeBuffer_fn>(CONFCRYPT_ORDINAL_ConfFreeBuffer);
  ConfEncryptFile_fn encrypt = bind<ConfEncryptFile_fn>(CONFCRYPT_ORDINAL_ConfEncryptFile);
  ConfCreateKeyFile_fn createKey = bind<ConfCreateKeyFile_fn>(CONFCRYPT_ORDINAL_ConfCreateKeyFile);
};

const Confcrypt &lib() {
  // A function-local static loads the library and binds its functions once, at the first call;
  // later calls share the result.
  static Confcrypt c;
  return c;
}

// Gives each test its own folder and key file, and points CONFIG_KEY_FILE at that key. The library
// looks the setting up on each call, so one loaded copy serves all the tests.
class ConfcryptFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test calls through a null
    // pointer.
    ASSERT_TRUE(lib().decrypt && lib().release && lib().encrypt && lib().createKey);
    // The writer of a fault test uses the key of the test that started it.
    if (!testing_support::writerProcess()) {
      ASSERT_EQ(1, lib().createKey(keyFile.c_str()));
    }
  }

  bool encrypt(const std::string &path, const std::string &plain) {
    return lib().encrypt(path.c_str(), reinterpret_cast<const unsigned char *>(plain.data()),
                         static_cast<uint32_t>(plain.size())) == 1;
  }

  // The plain text, or nullopt when decryption fails; on failure the outputs
  // must be left as they were.
  std::optional<std::string> decrypt(const std::string &path) {
    // The address of a local and an unlikely length serve as marks: if a failing call wrote to
    // either output, the comparisons below would show it.
    unsigned char sentinel = 0;
    unsigned char *data = &sentinel;
    uint32_t length = 12345;
    if (!lib().decrypt(path.c_str(), &data, &length)) {
      EXPECT_EQ(&sentinel, data);
      EXPECT_EQ(12345u, length);
      return std::nullopt;
    }
    // The byte just past the text must be the zero that the library adds and does not count in
    // length.
    EXPECT_EQ(0, data[length]);
    std::string out(reinterpret_cast<char *>(data), length);
    lib().release(data);
    return out;
  }

  // Order matters here: keyFile is built from dir, and key from keyFile.
  TempDir dir;
  std::string keyFile = dir.file("config.key");
  ScopedSetting key{"CONFIG_KEY_FILE", keyFile};
};

TEST_F(ConfcryptFile, RoundTripsAnyBytes) {
  // Covers an empty text, bytes above 0x7f, embedded zero bytes and a large text. The explicit
  // length 4 is needed because a string built from the bare literal would stop at the first zero
  // byte.
  for (const std::string &plain : {std::string(), std::string("[S]\r\nk=\xd6\xd0\xce\xc4\r\n"),
                                   std::string("a\0b\0", 4), std::string(100000, '\xa1')}) {
    std::string path = dir.file("f.ini");
    ASSERT_TRUE(encrypt(path, plain));
    // Header and tag add 20 + 16 = 36 bytes and GCM pads nothing, so the empty text gives a file
    // of 36 bytes and the largest one 100036.
    EXPECT_EQ(plain.size() + 36, readFile(path).size());
    EXPECT_EQ(std::optional<std::string>(plain), decrypt(path));
  }
  // The same text encrypts differently each time (fresh nonce).
  ASSERT_TRUE(encrypt(dir.file("a"), "same"));
  ASSERT_TRUE(encrypt(dir.file("b"), "same"));
  EXPECT_NE(readFile(dir.file("a")), readFile(dir.file("b")));
  // Backslash separators are accepted.
  EXPECT_EQ(std::optional<std::string>("same"), decrypt(dir.path() + "\\a"));
  // Releasing null must do nothing, as with free().
  lib().release(nullptr);
  // The functions are found by ordinal only.
  for (const char *name : {"ConfDecryptFile", "ConfFreeBuffer", "ConfEncryptFile", "ConfCreateKeyFile"})
    EXPECT_EQ(nullptr, platform::procByName(lib().module, name)) << name;
}

// An encryption that fails part-way (the file size limit is hit) keeps the
// old file whole and says so.
TEST_F(ConfcryptFile, FailedWriteKeepsOldFile) {
  const std::string path = dir.file("f.ini");
  testing_support::Store store;
  store.writeOld = [&] { ASSERT_TRUE(encrypt(path, "old")); };
  store.writeNew = [&] { return encrypt(path, std::string(100000, 'n')); };
  // Three bytes are enough to tell the outcomes apart: "old", "nnn" for the new text, or "unr"
  // when the file does not open.
  store.read = [&] { return decrypt(path).value_or("unreadable").substr(0, 3); };
  store.file = path;
  store.modules = {};
  testing_support::checkStoreFaults(store);
}

TEST_F(ConfcryptFile, BadFilesGiveFalseAndNoBuffer) {
  const std::string path = dir.file("good.ini");
  ASSERT_TRUE(encrypt(path, "[PBCCYNBR]\r\n01=RMB\r\n"));
  const std::string good = readFile(path);
  // Changes the lowest bit of one byte, the smallest damage the format has to notice.
  auto flip = [&](size_t at) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  // The good file is 56 bytes: header 0 to 19, cipher text 20 to 39, tag 40 to 55. The flipped
  // offsets therefore fall in the fields their labels name. Cut by one byte, the file is still
  // longer than header plus tag, so its size alone does not give it away.
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 20)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"magic altered", flip(0)},
      {"version altered", flip(4)},
      {"reserved altered", flip(7)},
      {"nonce altered", flip(10)},
      {"text altered", flip(22)},
      {"tag altered", flip(good.size() - 1)},
      {"plain text", "[PBCCYNBR]\r\n01=RMB\r\n"},
  };
  for (const Case &c : cases) {
    writeFile(path, c.bytes);
    EXPECT_FALSE(decrypt(path)) << c.what;
  }
  EXPECT_FALSE(decrypt(dir.file("missing.ini")));
  EXPECT_FALSE(decrypt(dir.path()));  // a folder
  // Null arguments are turned down before the outputs are touched, so no sentinels are needed.
  EXPECT_FALSE(lib().decrypt(nullptr, nullptr, nullptr));
}

TEST_F(ConfcryptFile, KeyFileMustBeUsableAndTheSame) {
  const std::string path = dir.file("f.ini");
  ASSERT_TRUE(encrypt(path, "text"));
  const std::string goodKey = readFile(keyFile);
  // Under Wine the owner-only list is set but not kept (see runningUnderWine).
  if (!testing_support::runningUnderWine()) {
    EXPECT_TRUE(platform::isOwnerOnly(keyFile));
  }
  EXPECT_EQ(0, lib().createKey(keyFile.c_str())) << "a key is never overwritten";
  EXPECT_EQ(goodKey, readFile(keyFile));

  // Drops the line end, so that each case can add its own ending.
  const std::string hex64 = goodKey.substr(0, 64);
  // The first two cases vary only the digits' case and the ending, and must still open the file.
  // "short" leaves 63 characters, below the 64 needed. "another key" is well formed and loads, so
  // there it is the decryption that has to fail.
  struct Case {
    const char *what;
    std::optional<std::string> keyText;  // nullopt: no key file
    bool opens;
  } cases[] = {
      {"upper case, CRLF", [&] {
         std::string s = hex64;
         for (char &c : s) c = static_cast<char>(toupper(c));
         return s + "\r\n";
       }(), true},
      {"no line end", hex64, true},
      {"missing", std::nullopt, false},
      {"short", hex64.substr(0, 62) + "\n", false},
      {"not hex", "zz" + hex64.substr(2), false},
      {"trailing text", hex64 + " x\n", false},
      {"another key", std::string(64, '7'), false},
  };
  for (const Case &c : cases) {
    // Removed first, so that the case without key text finds no file left by the case before it.
    // The library reads the key again on each call, so the change takes effect at once.
    std::remove(keyFile.c_str());
    if (c.keyText) writeFile(keyFile, *c.keyText);
    EXPECT_EQ(c.opens, decrypt(path).has_value()) << c.what;
  }
  // Without a usable key nothing is written and the old file stays.
  const std::string before = readFile(path);
  // The last case left a well-formed key behind, with which encryption would succeed.
  std::remove(keyFile.c_str());
  EXPECT_FALSE(encrypt(path, "new"));
  EXPECT_EQ(before, readFile(path));
}

}  // namespace
