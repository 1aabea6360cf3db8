// The plumbing that every ZRBSign_* function of a token library shares: Call,
// which runs one operation on the calling thread's session and records its
// failure as the last error, the guard around a whole body, and the entry
// points that read no token (the last error, the language).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/common/internal/ossl.h"
#include "qlcrypt/token/common/internal/session_table.h"
#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/common/internal/wide_text.h"

namespace token::common {

// The result of a ZRBSign_* function that failed with m.
constexpr int32_t failureCode(Msg m) { return static_cast<int32_t>(m) + 1; }

// The part of a library's Call that is the same in both: the session of the
// calling thread in table, the failure texts and the Base64 output. Session
// has a lastError text.
template <typename Session>
class CallBase {
 public:
  explicit CallBase(SessionTable<Session> &table) : s_(table.current()) {}

  int32_t fail(Msg m) { return failText(text(m), failureCode(m)); }
  int32_t fail(Msg m, long n) { return failText(text(m, n), failureCode(m)); }
  // Records t as the last error of the thread and of its session; gives code.
  int32_t failText(const std::u16string &t, int32_t code) {
    SessionTable<Session>::threadLastError() = t;
    if (s_) s_->lastError = t;
    return code;
  }

  Session *session() { return s_.get(); }

  // Hands out bytes as Base64 text (to a non-null out).
  int32_t giveBase64(const std::string &bytes, BSTR *out) {
    return giveAscii(base64Encode(bytes), out) ? 0 : fail(out ? Msg::OutOfMemory : Msg::CryptoFailed);
  }

 protected:
  std::shared_ptr<Session> s_;
};

// Runs one ZRBSign_* body in the boundary guard: an exception fails the call
// as a crypto failure (lack of memory as such), recorded as the last error by
// a fresh Call.
template <typename Call, typename F>
int32_t guardedCall(F &&f) {
  return exports::guardNotingMemory(failureCode(Msg::CryptoFailed), std::forward<F>(f), [](bool outOfMemory) {
    return Call().fail(outOfMemory ? Msg::OutOfMemory : Msg::CryptoFailed);
  });
}

// Runs body(call, session) in the guard for a new selection (ZRBSign_SelectToken)
// on the calling thread's session, whose earlier selection ends first.
template <typename Call, typename F>
int32_t selectingAfresh(F &&body) {
  return guardedCall<Call>([&]() -> int32_t {
    Call c;
    auto *s = c.session();
    if (!s) return c.fail(Msg::NotInitialised);
    s->deselect();
    return body(c, s);
  });
}

// ZRBSign_GetLastError over a table: the last error of the calling thread's
// session (of the thread without one); 1 for a null pointer or a failure.
template <typename Session>
int32_t giveLastError(SessionTable<Session> &table, BSTR *text) {
  if (!text) return 1;
  return exports::guard(1, [&] {
    std::shared_ptr<Session> s = table.current();
    return giveText(s ? s->lastError : SessionTable<Session>::threadLastError(), text) ? 0 : 1;
  });
}

// ZRBSign_SetLang: the texts' language from a code of at most 100 bytes
// (an unknown code changes nothing); always 0.
inline int32_t setLanguageCode(const char *code) {
  if (code) exports::guard([&] { setLanguage(std::string(code, strnlen(code, 100))); });
  return 0;
}

}  // namespace token::common
