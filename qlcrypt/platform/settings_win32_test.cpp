// Settings that a client sets in its code page (SetEnvironmentVariableA),
// on the real system under Wine, whose ANSI code page is 936 (GBK).
#include <windows.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <string>

#include "qlcrypt/crypto/key.h"
#include "qlcrypt/crypto/primitives.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/settings.h"

namespace {

const std::string kZhongWen = "\xd6\xd0\xce\xc4";  // two characters, 4 bytes in GBK, 6 in UTF-8

// Sets QLCRYPT_<name> through the ANSI call, as a client does, and restores it.
class AnsiSetting {
 public:
  AnsiSetting(const std::string &name, const std::string &bytes) : var_("QLCRYPT_" + name) {
    old_ = platform::environmentBytes(var_);
    SetEnvironmentVariableA(var_.c_str(), bytes.c_str());
  }
  ~AnsiSetting() { SetEnvironmentVariableA(var_.c_str(), old_ ? old_->c_str() : nullptr); }
  AnsiSetting(const AnsiSetting &) = delete;
  AnsiSetting &operator=(const AnsiSetting &) = delete;

 private:
  std::string var_;
  std::optional<std::string> old_;
};

// The IVs, the default key and the factory PIN keep the client's bytes; a
// folder comes as UTF-8 like every path of the library.
TEST(Win32Settings, ByteSettingsKeepTheCodePagesBytes) {
  for (const char *name : {"SYM_IV", "SM4_IV", "RC4_DEFAULT_KEY", "FACTORY_PIN"}) {
    const std::string bytes = kZhongWen + "key" + kZhongWen;
    AnsiSetting s(name, bytes);
    EXPECT_EQ(platform::setting(name), bytes) << name;
  }
  AnsiSetting dir("LOG_DIR", "C:\\" + kZhongWen);
  EXPECT_EQ(platform::setting("LOG_DIR"), "C:\\\xe4\xb8\xad\xe6\x96\x87");
}

std::string sm4CbcReference(const std::string &key, const std::string &iv, const std::string &plain) {
  EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
  std::string out(plain.size() + 16, '\0');
  int n = 0, tail = 0;
  auto u = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
  EVP_EncryptInit_ex(c, EVP_sm4_cbc(), nullptr, u(key), u(iv));
  EVP_EncryptUpdate(c, reinterpret_cast<unsigned char *>(&out[0]), &n, u(plain), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char *>(&out[n]), &tail);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// An IV counts in the client's bytes: 16 GBK bytes are an SM4 IV (24 in
// UTF-8), 14 are none (16 in UTF-8); 8 GBK bytes a DES IV, 6 none.
TEST(Win32Settings, IvsCountTheClientsBytes) {
  const std::string key = "sixteen byte key", plain = "transfer 1000.00";
  BSymKey sm4(BSYM_ALG_SM4, key), des(BSYM_ALG_DES, "8bytekey");
  std::string out;
  {
    const std::string iv = kZhongWen + kZhongWen + kZhongWen + kZhongWen;
    AnsiSetting s("SM4_IV", iv);
    ASSERT_EQ(SEEncrypt(&sm4, plain, out, BSYM_MODE_CBC), 1);
    EXPECT_EQ(out, sm4CbcReference(key, iv, plain));
  }
  {
    AnsiSetting s("SM4_IV", kZhongWen + "0123456789");
    EXPECT_EQ(SEEncrypt(&sm4, plain, out, BSYM_MODE_CBC), -1);
  }
  {
    AnsiSetting s("SYM_IV", kZhongWen + kZhongWen);
    EXPECT_EQ(SEEncrypt(&des, plain, out, BSYM_MODE_OFB8), 1);
  }
  {
    AnsiSetting s("SYM_IV", kZhongWen + "ab");
    EXPECT_EQ(SEEncrypt(&des, plain, out, BSYM_MODE_OFB8), -1);
  }
}

}  // namespace
