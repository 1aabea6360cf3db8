/*
 * Reads and writes a key kept as hex text, two digits per byte. Creation draws random bytes and
 * writes them as lowercase digits plus a newline; loading accepts either case and lets only blanks
 * and line ends follow the digits. Both hold the text in a Secret, and raw bytes are wiped once
 * done with.
 */
#include "config/confcrypt/key_file.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/internal/secret.h"
#include "platform/settings.h"

namespace confcrypt {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Key::~Key() { OPENSSL_cleanse(bytes_, sizeof bytes_); }

bool Key::load(const std::string &path) {
  platform::Secret text;
  // Length and tail are checked before bytes_ is touched, so these failures leave its earlier
  // content in place.
  if (path.empty() || !platform::readWholeFile(path, text.str()) || text.str().size() < 2 * kKeySize) return false;
  for (std::size_t i = 2 * kKeySize; i < text.str().size(); ++i) {
    char c = text.str()[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  for (std::size_t i = 0; i < kKeySize; ++i) {
    int hi = hexValue(text.str()[2 * i]);
    int lo = hexValue(text.str()[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // Earlier pairs have already overwritten part of bytes_, so a bad digit wipes the whole
      // array.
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
  platform::Secret text;
  // Room for all digits and the newline keeps the appends from reallocating and leaving key text
  // in freed memory.
  text.str().reserve(2 * kKeySize + 1);
  for (unsigned char b : key) {
    text.str() += digits[b >> 4];
    text.str() += digits[b & 15];
  }
  text.str() += '\n';
  OPENSSL_cleanse(key, sizeof key);
  return platform::createPrivateFile(path, text.str());
}

}  // namespace confcrypt
