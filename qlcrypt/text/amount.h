// Amount formats of the host system and of the client.
//
//   host amount ("As400"): 15 bytes, 13 integer digits and 2 decimals, no
//     point, zero-filled on the left; a negative amount has its last digit
//     replaced by a sign letter: 0 by "}", 1-9 by "J"-"R".
//   currency: optional "-", integer digits, ".", decimals (2 when produced).
//   formatted amount ("StrF"): currency with the integer digits grouped by
//     three with ",", e.g. 1,234,567.89.
//   host rate ("INRT"): 11 digits, 4 integer and 7 decimal, no point, no sign.
//
// None of these raises: text that does not follow its form gives a result
// built from the bytes that stand where the form expects them. A fraction is
// brought to two digits by filling with "0" or cutting (never rounding).
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

// The rate, with "%" appended when addPercent is set and the rate is not empty.
QLCRYPT_API std::string FormatINRT(const std::string &rate, bool addPercent);
// 5.85 -> 00058500000.
QLCRYPT_API std::string INRTToAs400(const std::string &rate);
// 00000000001234N -> -123.45.
QLCRYPT_API std::string As400ToCurrency(const std::string &host);
// The same as a formatted amount: 00000000123456J -> -12,345.61.
QLCRYPT_API std::string As400ToStrF(const std::string &host);
// -123.4 -> 00000000001234}.
QLCRYPT_API std::string CurrencyToAs400(const std::string &currency);
// 1234567.891 -> 1,234,567.89.
QLCRYPT_API std::string CurrencyToStrF(const std::string &currency);
// 1,234,567.89 -> 000000123456789.
QLCRYPT_API std::string StrFToAs400(const std::string &formatted);
// Separators and leading zeros removed, decimals unchanged: 0,000.25 -> 0.25.
QLCRYPT_API std::string StrFToCurrency(const std::string &formatted);
// Any amount text to currency with 2 decimals (empty stays empty): 12ab -> 12.00.
QLCRYPT_API std::string StrToCurrency(const std::string &amount);
// The leading decimal number of the text (C locale), 0.0 when there is none.
QLCRYPT_API double CurrencyToDouble(const std::string &currency);
// CurrencyToDouble of StrFToCurrency.
QLCRYPT_API double StrFToDouble(const std::string &formatted);
// The 13 integer digits of a host amount without leading zeros ("0" at least).
QLCRYPT_API std::string GetCurInteger(const std::string &host);
