// Field validators for banking data typed or imported by users. Each takes a
// byte string in the system code page and answers yes or no; none keeps state
// or fails. All tests are byte-wise: a byte 0x80-0xFF is never a digit, a
// letter or allowed punctuation. Digits are "0"-"9"; letters "A"-"Z", "a"-"z".
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

QLCRYPT_API int Min(int a, int b);  // the smaller

// None of ~ ` ! @ # $ % ^ & * ( ) | \ { } [ ] : ; " ' < > , / ? (empty passes).
QLCRYPT_API bool IsName(const std::string &text);
QLCRYPT_API bool IsAllDigit(const std::string &text);  // empty passes
// YYYYMMDD: 8 digits forming a real calendar date, years 1-9999.
QLCRYPT_API bool IsDate(const std::string &text);
// The year (1-9999), month and day form a real calendar date.
QLCRYPT_API bool IsDateA(int year, int month, int day);
// HHMMSS: 6 digits, hours up to 23, minutes and seconds up to 59.
QLCRYPT_API bool IsTime(const std::string &text);
// Optional "+"/"-", 1-13 integer digits, optionally "." and up to 2 decimals.
QLCRYPT_API bool IsCurrency(const std::string &text);
QLCRYPT_API bool IsCertNo(const std::string &text);        // digits, letters, ( ) -
QLCRYPT_API bool IsAlphanumeric(const std::string &text);  // digits, letters
QLCRYPT_API bool IsMobil(const std::string &text);         // 11 digits starting "13"
QLCRYPT_API bool IsTelphone(const std::string &text);      // 6-22 of digits, space, ( ) -
QLCRYPT_API bool IsAllChar(const std::string &text);       // 0x21-0x7E only; empty passes
// Holds "@" not as its last byte (the first "@" counts), at most 35 bytes.
QLCRYPT_API bool IsEmail(const std::string &text);
QLCRYPT_API bool IsAccount(const std::string &text);  // 11-35 digits or letters
// At most 20 bytes, ending (GBK or Big5) in 省, 市 or 自治区.
QLCRYPT_API bool IsProvince(const std::string &text);
// At most 20 bytes, ending (GBK or Big5) in 市, 县, 州, 盟, 地区, 口岸 or 林区.
QLCRYPT_API bool IsCity(const std::string &text);
// The text has min to max bytes.
QLCRYPT_API bool CheckLength(const std::string &text, int min, int max);
// True when the password is too simple: under 2 bytes, one repeated byte, or
// a run of bytes each one above (or each one below) the one before.
QLCRYPT_API bool IsSimplePasswd(const std::string &text);
