// The entry points over either token library: the software token, or the
// token library over PKCS#11 with a real SoftHSM token in a private SoftHSM
// configuration (its own token folder under the test's temporary folder).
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
#include "testsupport/token_fixture.h"

#if defined(SOFTHSM2_MODULE_FILE)
#define TOKEN_TESTS_OVER_PKCS11 1
#else
#define TOKEN_TESTS_OVER_PKCS11 0  // no PKCS#11 cases are instantiated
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

class AnyTokenTest : public TokenTest, public ::testing::WithParamInterface<std::string> {
 protected:
  AnyTokenTest()
      : p11_(GetParam() == "pkcs11"),
        conf_("SOFTHSM2_CONF", dir_.file("softhsm2.conf")),
        library_("TOKEN_LIBRARY", p11_ ? std::optional<std::string>(P11TOKEN_LIBRARY_FILE) : std::nullopt),
        module_("TOKEN_MODULE", p11_ ? std::optional<std::string>(SOFTHSM2_MODULE_FILE) : std::nullopt) {
    if (!p11_) return;
    std::filesystem::create_directories(dir_.file("softhsm"));
    std::FILE *f = std::fopen(dir_.file("softhsm2.conf").c_str(), "w");
    std::fprintf(f, "directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n",
                 dir_.file("softhsm").c_str());
    std::fclose(f);
    EXPECT_TRUE(token::pkcs11::reloadModules());  // this test's configuration from here on
  }
  ~AnyTokenTest() override {
    if (!p11_) return;
    EXPECT_EQ(0u, token::pkcs11::openSessions());
    EXPECT_EQ(0u, token::pkcs11::loggedInTokens());
    setP11Language("chn");
    EXPECT_TRUE(token::pkcs11::reloadModules());
  }

  bool pkcs11() const { return p11_; }

  // A token in factory state; its number (the SoftHSM serial, over PKCS#11).
  std::string newToken(const std::string &number = "1000200030004000") {
    if (!p11_) return createToken(number);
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
      if (line == "Label:            " + number || (line.rfind("Label:", 0) == 0 &&
                                                    line.substr(line.find_last_of(' ') + 1) == number))
        return serial;
    }
    ADD_FAILURE() << "no token " << number << " in\n" << listing;
    return std::string();
  }

  bool enrol(const std::string &number, const tessel::Subject &subject, long days, std::string *error) {
    return p11_ ? token::pkcs11::provisionEnrol(number, kPin, ca().keyDer, ca().certDer, subject, days, error)
                : tessel::provisionEnrol(number, kPin, ca().keyDer, ca().certDer, subject, days, error);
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

  // The text of a wrong PIN: the software token counts the attempts left, a
  // PKCS#11 token tells only its final try.
  std::u16string wrongPin(long left, const std::u16string &counted, const std::u16string &uncounted) const {
    if (p11_) return uncounted;
    std::u16string t = counted;
    size_t at = t.find(u"%d");
    std::string digits = std::to_string(left);
    return t.replace(at, 2, std::u16string(digits.begin(), digits.end()));
  }
  std::string wrongPinGbk(long left) const { return gbk(wrongPin(left, u"口令错误，还可尝试%d次", u"口令错误")); }

 private:
  static void setP11Language(const char *code) {
    static platform::ModuleHandle h = platform::loadModule(P11TOKEN_LIBRARY_FILE);
    auto fn = reinterpret_cast<ZRBSign_SetLang_fn>(platform::procByName(h, "ZRBSign_SetLang"));
    char buf[100] = {0};
    std::strncpy(buf, code, sizeof buf - 1);
    if (fn) fn(buf);
  }

  bool p11_;
  ScopedEnv conf_;
  testing_support::ScopedSetting library_, module_;
};

}  // namespace testing_support
