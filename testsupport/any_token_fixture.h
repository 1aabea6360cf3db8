// The token suite's fixture: the entry points over one token library, a
// type parameter that says how tokens of that library are made and enrolled
// and how it differs. SoftToken is the software token; Pkcs11Token the token
// library over PKCS#11 with a real SoftHSM token in a private SoftHSM
// configuration (its own token folder under the test's temporary folder);
// SkfToken the token library over SKF with the software SKF module of the
// tests and its store under the test's temporary folder.
// A library's type gives:
//   explicit Library(const TempDir &dir)      set-up for one test
//   void finish()                              checks at the end of the test
//   std::string newToken(number)               a token in factory state, its number
//   bool enrol(number, subject, days, error)   both key pairs, as the issuing tools do
//   static constexpr bool kCountsPinAttempts   the wrong-PIN text tells the attempts left
//   static constexpr bool kStoreFilesHere      the tokens are files under TOKEN_DIR
//   static constexpr bool kTakesPinSettings    TOKEN_PIN_LIMIT and the like apply
//   static constexpr bool kOpensAesContent     envelopes under AES and 3DES open
//   static constexpr bool kKeepsRetiredKeys    a renewal keeps the encryption pair it replaces
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/token/pkcs11/provision.h"
#include "qlcrypt/token/pkcs11/testing/seams.h"
#include "qlcrypt/token/skf/provision.h"
#include "qlcrypt/token/skf/testing/seams.h"
#include "testsupport/skf/soft_provision.h"
#include "testsupport/token_fixture.h"

#if defined(SOFTHSM2_MODULE_FILE)
#define TOKEN_TESTS_OVER_PKCS11 1
#else
#define TOKEN_TESTS_OVER_PKCS11 0  // the suite is not instantiated over PKCS#11
#define SOFTHSM2_MODULE_FILE ""
#endif

namespace testing_support {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const std::string &value)
      : name_(name), old_(platform::environmentVariable(name)) {
    platform::setEnvironmentVariable(name_, value);
  }
  ~ScopedEnv() { platform::setEnvironmentVariable(name_, old_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string gbk(const std::u16string &w) {
  std::string out;
  EXPECT_TRUE(platform::wideToMultiByte(936, w, out));
  return out;
}

inline std::string commandOutput(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The language is process-wide in each token library: a test of a library
// that libqlcrypt does not own by default sets it back.
inline void setLibraryLanguage(const char *file, const char *code) {
  platform::ModuleHandle h = platform::loadModule(file);
  auto fn = reinterpret_cast<ZRBSign_SetLang_fn>(platform::procByName(h, "ZRBSign_SetLang"));
  char buf[100] = {0};
  std::strncpy(buf, code, sizeof buf - 1);
  if (fn) fn(buf);
  platform::freeModule(h);
}

class SoftToken {
 public:
  static constexpr bool kCountsPinAttempts = true;
  static constexpr bool kStoreFilesHere = true;
  static constexpr bool kTakesPinSettings = true;
  static constexpr bool kOpensAesContent = true;
  static constexpr bool kKeepsRetiredKeys = true;
  static constexpr const char *kLibraryFile = TESSEL_LIBRARY_FILE;

  explicit SoftToken(const TempDir &) {}
  void finish() {}

  std::string newToken(const std::string &number) {
    std::string created, error;
    EXPECT_TRUE(tessel::provisionCreate(number, "", &created, &error)) << error;
    return created;
  }
  bool enrol(const std::string &number, const std::string &pin, const TestCa &ca, const tessel::Subject &subject,
             long days, std::string *error) {
    return tessel::provisionEnrol(number, pin, ca.keyDer, ca.certDer, subject, days, error);
  }
};

class Pkcs11Token {
 public:
  static constexpr bool kCountsPinAttempts = false;  // a PKCS#11 token tells only its final try
  static constexpr bool kStoreFilesHere = false;
  static constexpr bool kTakesPinSettings = false;  // the token keeps its own PIN rules
  static constexpr bool kOpensAesContent = true;
  static constexpr bool kKeepsRetiredKeys = true;
  static constexpr const char *kLibraryFile = P11TOKEN_LIBRARY_FILE;

  explicit Pkcs11Token(const TempDir &dir)
      : conf_("SOFTHSM2_CONF", dir.file("softhsm2.conf")),
        library_("TOKEN_LIBRARY", std::string(P11TOKEN_LIBRARY_FILE)),
        module_("TOKEN_MODULE", std::string(SOFTHSM2_MODULE_FILE)) {
    std::filesystem::create_directories(dir.file("softhsm"));
    std::FILE *f = std::fopen(dir.file("softhsm2.conf").c_str(), "w");
    std::fprintf(f, "directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n",
                 dir.file("softhsm").c_str());
    std::fclose(f);
    EXPECT_TRUE(token::pkcs11::reloadModules());  // this test's configuration from here on
  }
  void finish() {
    EXPECT_EQ(0u, token::pkcs11::openSessions());
    EXPECT_EQ(0u, token::pkcs11::loggedInTokens());
    setLibraryLanguage(P11TOKEN_LIBRARY_FILE, "chn");
    EXPECT_TRUE(token::pkcs11::reloadModules());
  }

  // The SoftHSM serial of the new token.
  std::string newToken(const std::string &number) {
    std::string cmd = "softhsm2-util --init-token --free --label '" + number + "' --so-pin 87654321 --pin '" +
                      platform::setting("FACTORY_PIN") + "' >/dev/null";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    EXPECT_TRUE(token::pkcs11::reloadModules());  // SoftHSM sees new tokens after a new start only
    // The serial number stands before the label in each slot's block.
    std::string listing = commandOutput("softhsm2-util --show-slots"), serial;
    size_t at = 0;
    while ((at = listing.find('\n', at)) != std::string::npos) {
      size_t start = ++at;
      size_t end = listing.find('\n', start);
      std::string line = listing.substr(start, end - start);
      line.erase(0, line.find_first_not_of(' '));
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.rfind("Serial number:", 0) == 0) serial = line.substr(line.find_last_of(' ') + 1);
      if (line.rfind("Label:", 0) == 0 && line.substr(line.find_last_of(' ') + 1) == number) return serial;
    }
    ADD_FAILURE() << "no token " << number << " in\n" << listing;
    return std::string();
  }
  bool enrol(const std::string &number, const std::string &pin, const TestCa &ca, const tessel::Subject &subject,
             long days, std::string *error) {
    return token::pkcs11::provisionEnrol(number, pin, ca.keyDer, ca.certDer, subject, days, error);
  }

 private:
  ScopedEnv conf_;
  testing_support::ScopedSetting library_, module_;
};

// The software SKF module's provisioning, loaded once.
inline const skfsoft::ModuleProvisioning &softSkf() {
  static const skfsoft::ModuleProvisioning provisioning(SKFSOFT_MODULE_FILE);
  return provisioning;
}

class SkfToken {
 public:
  static constexpr bool kCountsPinAttempts = true;
  static constexpr bool kStoreFilesHere = false;
  static constexpr bool kTakesPinSettings = false;  // the key keeps its own PIN rules
  // The content key stays in the key, whose ciphers are SM1, SM4 and SSF33:
  // a PKCS#7 envelope under AES or 3DES is refused.
  static constexpr bool kOpensAesContent = false;
  // A container holds one encryption pair: the import of the new one replaces it.
  static constexpr bool kKeepsRetiredKeys = false;
  static constexpr const char *kLibraryFile = SKFTOKEN_LIBRARY_FILE;

  explicit SkfToken(const TempDir &dir)
      : root_(dir.file("skf")),
        store_("SKFSOFT_DIR", root_),
        library_("TOKEN_LIBRARY", std::string(SKFTOKEN_LIBRARY_FILE)),
        module_("SKF_MODULE", std::string(SKFSOFT_MODULE_FILE)) {}
  void finish() {
    EXPECT_EQ(0u, token::skf::openSessions());
    setLibraryLanguage(SKFTOKEN_LIBRARY_FILE, "chn");
  }

  // A key in its own reader, its user PIN FACTORY_PIN and ten tries, no container yet.
  std::string newToken(const std::string &number) {
    EXPECT_EQ("", softSkf().error());
    EXPECT_TRUE(softSkf().createDevice(root_, "reader-" + number, number, platform::setting("FACTORY_PIN"), 10));
    return number;
  }
  bool enrol(const std::string &number, const std::string &pin, const TestCa &ca, const tessel::Subject &subject,
             long days, std::string *error) {
    return token::skf::provisionEnrol(number, pin, ca.keyDer, ca.certDer, subject, days, error);
  }

 private:
  std::string root_;
  ScopedEnv store_;
  testing_support::ScopedSetting library_, module_;
};

template <typename Library>
class AnyTokenTest : public TokenTest {
 protected:
  AnyTokenTest() : tokenLibrary_(dir_) {}
  ~AnyTokenTest() override { tokenLibrary_.finish(); }

  // A token in factory state; its number (the SoftHSM serial, over PKCS#11).
  std::string newToken(const std::string &number = "1000200030004000") { return tokenLibrary_.newToken(number); }

  bool enrol(const std::string &number, const tessel::Subject &subject, long days, std::string *error) {
    return tokenLibrary_.enrol(number, kPin, ca(), subject, days, error);
  }

  // A token with kPin and both key pairs with their certificates.
  std::string enrolled(const std::string &number = "1000200030004000") {
    std::string n = newToken(number);
    char error[256] = "";
    EXPECT_EQ(1, flat().setFirstPin(kPin, error)) << error;
    std::string err;
    EXPECT_TRUE(enrol(n, defaultSubject(), 365, &err)) << err;
    return n;
  }

  // The text of a wrong PIN: with left attempts where the library counts them.
  static std::u16string wrongPin(long left, const std::u16string &counted, const std::u16string &uncounted) {
    if (!Library::kCountsPinAttempts) return uncounted;
    std::u16string t = counted;
    size_t at = t.find(u"%d");
    std::string digits = std::to_string(left);
    return t.replace(at, 2, std::u16string(digits.begin(), digits.end()));
  }
  static std::string wrongPinGbk(long left) { return gbk(wrongPin(left, u"口令错误，还可尝试%d次", u"口令错误")); }

  // The library's own ZRBSign_* function, bound by name.
  template <typename Fn>
  static Fn zrbsign(const char *name) {
    static platform::ModuleHandle h = platform::loadModule(Library::kLibraryFile);
    return reinterpret_cast<Fn>(platform::procByName(h, name));
  }

 private:
  Library tokenLibrary_;
};

}  // namespace testing_support
