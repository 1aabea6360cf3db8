#include "config/confcrypt/key_file.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace confcrypt {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wipes a string holding key material when it goes.
struct Wiped {
  std::string s;
  ~Wiped() {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
  }
};

}  // namespace

Key::~Key() { OPENSSL_cleanse(bytes_, sizeof bytes_); }

bool Key::load(const std::string &path) {
  Wiped text;
  if (path.empty() || !platform::readWholeFile(path, text.s) || text.s.size() < 2 * kKeySize) return false;
  for (std::size_t i = 2 * kKeySize; i < text.s.size(); ++i) {
    char c = text.s[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  for (std::size_t i = 0; i < kKeySize; ++i) {
    int hi = hexValue(text.s[2 * i]);
    int lo = hexValue(text.s[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      OPENSSL_cleanse(bytes_, sizeof bytes_);
      return false;
    }
    bytes_[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

std::string keyFilePath() { return platform::settingPath("CONFIG_KEY_FILE"); }

bool createKeyFile(const std::string &path) {
  unsigned char key[kKeySize];
  if (path.empty() || RAND_bytes(key, sizeof key) != 1) return false;
  static const char digits[] = "0123456789abcdef";
  Wiped text;
  text.s.reserve(2 * kKeySize + 1);
  for (unsigned char b : key) {
    text.s += digits[b >> 4];
    text.s += digits[b & 15];
  }
  text.s += '\n';
  OPENSSL_cleanse(key, sizeof key);
  return platform::createPrivateFile(path, text.s);
}

}  // namespace confcrypt
