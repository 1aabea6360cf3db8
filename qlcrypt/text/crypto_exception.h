// The exceptions of the crypto classes. Thrown by value, caught by
// reference; no virtual operations.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

// BException: raised by the crypto classes and BMutex; a message and a code.
class QLCRYPT_API BException {
 public:
  // The class's name.
  static constexpr const char Type[] = "BException";

  // Message empty, code = the integer.
  explicit BException(int code);
  // Message = the text followed by one zero byte (a null text leaves the
  // message empty); code 1.
  explicit BException(const char *text);
  // Message = the bytes as given; code 1.
  explicit BException(const std::string &message);
  BException(const BException &other) = default;
  BException &operator=(const BException &other) = default;

  // The message bytes (for a text, including its terminating zero).
  const std::string &Message() const { return message_; }
  // A copy of the message bytes.
  std::string GetMessageA() const { return message_; }
  // The message as a C text (stops at its first zero byte).
  const char *Text() const { return message_.c_str(); }
  // The code: 1 for a text, else the integer given.
  int Code() const { return code_; }

 private:
  std::string message_;
  int code_;
};

// Offered to callers; no operation of the library throws it.
class QLCRYPT_API BInternalException : public BException {
 public:
  // The class's name.
  static constexpr const char Type[] = "BInternalException";

  // As the BException constructors.
  explicit BInternalException(int code) : BException(code) {}
  explicit BInternalException(const char *text) : BException(text) {}
  explicit BInternalException(const std::string &message) : BException(message) {}
  BInternalException(const BInternalException &other) = default;
  BInternalException &operator=(const BInternalException &other) = default;
};

// Raised by the mutex lock BMutex.
class QLCRYPT_API BMutexException : public BException {
 public:
  // The class's name.
  static constexpr const char Type[] = "BMutexException";

  // As the BException constructors.
  explicit BMutexException(int code) : BException(code) {}
  explicit BMutexException(const char *text) : BException(text) {}
  explicit BMutexException(const std::string &message) : BException(message) {}
  BMutexException(const BMutexException &other) = default;
  BMutexException &operator=(const BMutexException &other) = default;
};
