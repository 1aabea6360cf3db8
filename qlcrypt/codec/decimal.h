// Decimal codes of the banking messages: packed decimal (two digits to a
// byte), bytes as uppercase hexadecimal, a four-byte additive checksum, and
// pseudo-random bytes, numbers and key texts. None keeps state between calls.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

// Packs a zero-terminated text of decimal digits into out, two digits to a
// byte, high nibble first; an odd-length text gets a leading "0". Writes at
// most 40 bytes (texts of 80 or more characters are refused). Returns the
// number of bytes written, or -1 (nothing written) for a text that is too
// long, holds anything but digits, or a null pointer.
QLCRYPT_API int String2PackedDec(const char *text, unsigned char *out);

// Unpacks count bytes into 2 * count characters (nibble + 0x30, so 10
// becomes ":"), followed by a zero byte when 2 * count < size. Returns
// 2 * count, or -1 (nothing written) when a nibble is above 10, count is
// negative, a pointer is null, or size is less than 2 * count.
QLCRYPT_API int PackedDec2String(const unsigned char *data, int count, char *out, int size);

// Each byte as two uppercase hexadecimal characters, high nibble first.
QLCRYPT_API std::string String2BCD(const std::string &data);

// The sum of the bytes (unsigned) modulo 2^32 as 4 bytes, most significant first.
QLCRYPT_API std::string CheckSum(const std::string &data);

// Each of these seeds the run-time generator with the tick count, then
// draws: calls within the same millisecond return the same values. They are
// not fit for keys that must be secret.
// count bytes, each the low 8 bits of a draw; empty for count <= 0.
QLCRYPT_API std::string MakeRandom(int count);
// One draw modulo bound; a bound of 0 means 10.
QLCRYPT_API int MakeRandomInt(int bound);
// count characters of "A-Za-z0-9+/=", each at a draw modulo 65; empty for
// count <= 0. The flag is not examined.
QLCRYPT_API std::string MakeRandomKey(int count, bool flag);
