// Secret: a copy of secret bytes (a PIN, key text, key material, a derived
// key) that is wiped with OPENSSL_cleanse whenever its bytes are released:
// on destruction, on wipe() and before an assignment replaces them. The one
// buffer for secrets in every module.
#pragma once

#include <openssl/crypto.h>

#include <cstring>
#include <string>

namespace platform {

// Overwrites the text's bytes with zeros (the length stays).
inline void wipe(std::string &s) {
  if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
}
inline void wipe(std::u16string &s) {
  if (!s.empty()) OPENSSL_cleanse(&s[0], s.size() * sizeof(char16_t));
}

class Secret {
 public:
  Secret() = default;
  // n bytes from p; null gives an empty secret
  Secret(const void *p, size_t n) : s_(p ? std::string(static_cast<const char *>(p), n) : std::string()) {}
  // a zero-terminated text; null gives an empty secret
  explicit Secret(const char *text) : Secret(text, text ? std::strlen(text) : 0) {}
  explicit Secret(std::string s) : s_(std::move(s)) {}
  // n zero bytes, a working buffer to fill
  static Secret zeros(size_t n) { return Secret(std::string(n, '\0')); }
  Secret(const Secret &o) : s_(o.s_) {}
  Secret &operator=(const Secret &o) {
    if (this != &o) {
      wipe();
      s_ = o.s_;
    }
    return *this;
  }
  ~Secret() { wipe(); }

  // Wipes and empties.
  void wipe() {
    platform::wipe(s_);
    s_.clear();
  }
  // The bytes; a caller that fills str() keeps them inside the secret.
  std::string &str() { return s_; }
  const std::string &str() const { return s_; }
  const unsigned char *bytes() const { return reinterpret_cast<const unsigned char *>(s_.data()); }
  unsigned char *data() { return reinterpret_cast<unsigned char *>(&s_[0]); }
  size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }

 private:
  std::string s_;
};

}  // namespace platform
