/*
 * Converts the key between its text form and raw bytes. Loading checks the whole text before it
 * accepts a key, and creation writes 64 lower-case digits and a line end, a form that loading
 * accepts. Both keep key and text in Secret buffers.
 */
#include "qlcrypt/config/confcrypt/internal/key_file.h"

#include <openssl/rand.h>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/text/internal/hex_digit.h"

namespace confcrypt {

bool Key::load(const std::string &path) {
  platform::Secret text;
  if (path.empty() || !platform::readWholeFile(path, text.str()) || text.str().size() < 2 * kKeySize) return false;
  for (std::size_t i = 2 * kKeySize; i < text.str().size(); ++i) {
    char c = text.str()[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  platform::Secret key(std::string(kKeySize, '\0'));
  for (std::size_t i = 0; i < kKeySize; ++i) {
    int hi = hexDigitValue(text.str()[2 * i]);
    int lo = hexDigitValue(text.str()[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Two digits make one byte, high half first: "a7" gives 10 * 16 + 7 = 167.
    key.str()[i] = static_cast<char>(hi * 16 + lo);
  }
  // Assigned only after every digit has passed, so a failed load leaves key_ as it was.
  key_ = key;
  return true;
}

std::string keyFilePath() { return platform::settingPath("CONFIG_KEY_FILE"); }

bool createKeyFile(const std::string &path) {
  platform::Secret key(std::string(kKeySize, '\0'));
  if (path.empty() || RAND_bytes(reinterpret_cast<unsigned char *>(&key.str()[0]), static_cast<int>(kKeySize)) != 1)
    return false;
  static const char digits[] = "0123456789abcdef";
  platform::Secret text;
  text.str().reserve(2 * kKeySize + 1);
  for (char c : key.str()) {
    // Unsigned, because a negative char would shift to a negative index into digits.
    auto b = static_cast<unsigned char>(c);
    text.str() += digits[b >> 4];
    text.str() += digits[b & 15];
  }
  text.str() += '\n';
  return platform::createPrivateFile(path, text.str());
}

}  // namespace confcrypt
