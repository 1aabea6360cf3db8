// The owner of a wide string that libqlcrypt hands to the token library or
// receives from it: wiped (it may hold a PIN or a key) and freed on release.
#pragma once

#include <openssl/crypto.h>

#include <string>
#include <string_view>

#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/token_session.h"

namespace token {

class OwnedWide {
 public:
  OwnedWide() = default;
  explicit OwnedWide(platform::BSTR s) : s_(s) {}
  // The byte string (ANSI code page) as wide text; null when it is empty or
  // does not convert (TokenSession::toWide).
  explicit OwnedWide(const std::string &text) : s_(TokenSession::toWide(text)) {}
  explicit OwnedWide(const char *text) : s_(TokenSession::toWide(text)) {}
  explicit OwnedWide(std::string_view text) : s_(TokenSession::toWide(text)) {}
  ~OwnedWide() { release(); }
  OwnedWide(const OwnedWide &) = delete;
  OwnedWide &operator=(const OwnedWide &) = delete;

  platform::BSTR get() const { return s_; }
  // True when a text was given but no string could be made of it (it does
  // not convert, or is too long): the library would read it as empty.
  bool lost(std::string_view text) const { return !s_ && !text.empty(); }
  // Wiped and freed now.
  void reset() { release(); }
  // Releases the string held and gives the place for one from the library.
  platform::BSTR *out() {
    release();
    return &s_;
  }

 private:
  void release() {
    if (s_) OPENSSL_cleanse(s_, platform::SysStringLen(s_) * sizeof(char16_t));
    platform::SysFreeString(s_);
    s_ = nullptr;
  }

  platform::BSTR s_ = nullptr;
};

}  // namespace token
