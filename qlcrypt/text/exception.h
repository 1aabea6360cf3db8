// TException: the exception of the utility classes. Its only member is the
// message byte string (GBK text).
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

class QLCRYPT_API TException {
 public:
  TException() = default;
  // The message as given (GBK text).
  explicit TException(const std::string &message) : message_(message) {}
  TException(const TException &other) = default;
  TException &operator=(const TException &other) = default;

  // A copy of the message bytes.
  std::string GetMessageA() const { return message_; }

 private:
  std::string message_;
};
