// Base64: the standard alphabet, "=" padding, no line breaks.
// The buffer functions return 0 on failure (null or empty input, too little
// room, a rejected text); the string functions return an empty string then.
// Decoding skips every character outside the alphabet and stops at the first "=".
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API Base64 {
 public:
  Base64() = default;
  Base64 &operator=(const Base64 &) = default;

  // Characters written (no terminator counted). A zero byte follows the text
  // when the text is shorter than buf_len - 1.
  static int base64_Encoding(unsigned char *data, int data_len, char *buf, int buf_len);
  // Bytes written. Stops quietly when fewer than 3 bytes of room remain.
  static int base64_Decoding(char *str, int str_len, unsigned char *buf, int buf_len);

  // Base64 of the bytes, without line breaks.
  static std::string Encode(const std::string &data);
  // The bytes of Base64 text; empty when none decode.
  static std::string Decode(const std::string &text);

 private:
  static int IndexOfTAB(unsigned char c);
};
