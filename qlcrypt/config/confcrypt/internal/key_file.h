// The key file of confcrypt: one line of 64 hexadecimal digits (either case),
// the 256-bit key, optionally followed by spaces, tabs and line ends; nothing
// else. Its place is the CONFIG_KEY_FILE setting (by default
// $XDG_CONFIG_HOME/qlcrypt/config.key, else ~/.config/qlcrypt/config.key).
#pragma once

#include <string>

#include "qlcrypt/config/confcrypt/internal/conf_format.h"
#include "qlcrypt/platform/internal/secret.h"

namespace confcrypt {

// The key of the file, kept in a wiping buffer.
class Key {
 public:
  // False when the file is missing, unreadable or not in the format above.
  bool load(const std::string &path);
  // kKeySize bytes once loaded.
  const unsigned char *bytes() const { return key_.bytes(); }

 private:
  platform::Secret key_;
};

// The file named by the CONFIG_KEY_FILE setting (the file system's form).
std::string keyFilePath();

// Writes a new random key file readable by its owner only at path (the file
// system's form); false when path exists already or cannot be written.
bool createKeyFile(const std::string &path);

}  // namespace confcrypt
