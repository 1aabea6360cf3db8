// Base64: the standard alphabet, "=" padding, no line breaks.
// The buffer functions return 0 on failure (null or empty input, too little
// room, a rejected text); the string functions return an empty string then.
// Decoding skips every character outside the alphabet and stops at the first "=".
#pragma once

#include <cstddef>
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

  // The same over 16-bit units, for wide strings, without a byte copy of the
  // text: a unit counts as the ASCII character of its value, a unit above
  // 0x7F as a character outside the alphabet.
  // Units of the Base64 text of n bytes.
  static size_t EncodedLength(size_t n) { return (n + 2) / 3 * 4; }
  // Writes the text of Encode over the n bytes (at most 0x7FFFFFFF) into
  // out, EncodedLength(n) units, no terminator.
  static void EncodeTo(const unsigned char *data, size_t n, char16_t *out);
  // Room that DecodeTo needs for len units.
  static size_t DecodedRoom(size_t len) { return len / 4 * 3 + 3; }
  // Decodes as Decode into buf (DecodedRoom(len) bytes); bytes written, 0
  // when none decode or the text is empty or longer than 0x7FFFFFFF units.
  static size_t DecodeTo(const char16_t *text, size_t len, unsigned char *buf);

 private:
  static int IndexOfTAB(unsigned char c);
};
