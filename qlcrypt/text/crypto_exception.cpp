#include "qlcrypt/text/crypto_exception.h"

#include <cstring>

BException::BException(int code) : code_(code) {}

BException::BException(const char *text) : code_(1) {
  if (text) message_.assign(text, std::strlen(text) + 1);
}

BException::BException(const std::string &message) : message_(message), code_(1) {}

// Emitted here so that the library exports them (a Windows DLL exports only
// what it defines).
constexpr const char BException::Type[];
constexpr const char BInternalException::Type[];
constexpr const char BMutexException::Type[];
