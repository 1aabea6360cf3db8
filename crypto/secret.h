// Secret: a copy of secret bytes (a PIN, key text, key material), wiped with
// OPENSSL_cleanse when it goes. Not copyable.
#pragma once

#include <openssl/crypto.h>

#include <cstring>
#include <string>

namespace qlcrypt {

class Secret {
 public:
  // null gives an empty secret
  Secret(const void *p, size_t n) : s_(p ? std::string(static_cast<const char *>(p), n) : std::string()) {}
  // a zero-terminated text; null gives an empty secret
  explicit Secret(const char *text) : Secret(text, text ? std::strlen(text) : 0) {}
  explicit Secret(std::string s) : s_(std::move(s)) {}
  ~Secret() {
    if (!s_.empty()) OPENSSL_cleanse(&s_[0], s_.size());
  }
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  const std::string &str() const { return s_; }

 private:
  std::string s_;
};

}  // namespace qlcrypt
