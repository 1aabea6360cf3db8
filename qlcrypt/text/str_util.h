// StrUtil: static helpers on byte strings in the system code page. All work
// byte by byte except Find and GetReturnPos, which respect two-byte characters
// (a byte 0x80-0xFF starts one).
#pragma once

#include <cstdint>
#include <string>

#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API StrUtil {
 public:
  StrUtil() = delete;

  static std::string LowerCase(const std::string &s);  // ASCII letters only
  static std::string UpperCase(const std::string &s);  // ASCII letters only
  static std::string TrimLeft(const std::string &s);   // spaces (0x20) only
  static std::string TrimRight(const std::string &s);  // spaces (0x20) only
  static std::string Trim(const std::string &s);  // spaces (0x20) at both ends
  static std::string TrimMultiLine(const std::string &s);  // space, CR, LF at both ends
  // "0x"/"0X" prefix: hexadecimal (32-bit value as signed); otherwise decimal
  // after white space and a sign. Not a number: 0.
  static int ToInt(const std::string &s);
  // The decimal text of value.
  static std::string ToString(int value);
  // First match that starts on a character boundary (never on the second byte
  // of a two-byte character); 0xFFFFFFFF when none; empty pattern: 0.
  static uint32_t Find(const std::string &text, const std::string &pattern);
  // Every old replaced left to right; inserted text is not searched again.
  // An empty old leaves the text unchanged.
  static std::string Replace(const std::string &text, const std::string &oldText,
                             const std::string &newText);
  // s cut or padded with fill to length bytes: the padding goes at the end
  // with padAtEnd, else at the start (where a cut still keeps the first bytes).
  // A negative length gives s unchanged.
  static std::string FillChar(const std::string &s, int length, char fill, bool padAtEnd);
  // s without the bytes c at its start (CutStartChar) or its end (CutEndChar).
  static std::string CutStartChar(const std::string &s, char c);
  static std::string CutEndChar(const std::string &s, char c);
  // How many bytes c stand at the start (fromStart) or the end of s.
  static int CalTrimChar(const std::string &s, bool fromStart, const char &c);
  // A cut position at or below length that does not split a two-byte character.
  static int GetReturnPos(const std::string &s, int length);
  static std::string DoubleToString(double value);  // "%f"
};
