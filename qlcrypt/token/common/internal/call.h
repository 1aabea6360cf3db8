// The plumbing of the ZRBSign_* entry points: the session of a ZRBSign_Init
// handle (the backend's state and the last error), and Call, which runs one
// operation on the calling thread's session and records its failure as the
// last error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/common/internal/backend.h"
#include "qlcrypt/token/common/internal/session_table.h"
#include "qlcrypt/token/common/internal/texts.h"
#include "qlcrypt/token/common/internal/wide_text.h"

namespace token::common {

// The result of a ZRBSign_* function that failed with m.
constexpr int32_t failureCode(Msg m) { return static_cast<int32_t>(m) + 1; }

// One session. Its table entry is shared, so a session closed by another
// thread stays whole for a call that is still running on it.
struct EntrySession {
  EntrySession() : backend(tokenBackend().newSession()) {}
  void deselect() {
    if (backend) backend->deselect();
  }

  std::u16string lastError;
  std::unique_ptr<BackendSession> backend;
};

SessionTable<EntrySession> &entrySessions();

class Call {
 public:
  Call() : s_(entrySessions().current()) {}

  int32_t fail(Msg m) { return failText(text(m), failureCode(m)); }
  int32_t fail(Msg m, long n) { return failText(text(m, n), failureCode(m)); }
  int32_t fail(const Failure &f) {
    if (f.detail.empty()) return fail(f.msg, f.number);
    return failText(text(f.msg, f.number) + u": " + wideDetail(f.detail), failureCode(f.msg));
  }
  // Records t as the last error of the thread and of its session; gives code.
  int32_t failText(const std::u16string &t, int32_t code) {
    SessionTable<EntrySession>::threadLastError() = t;
    if (s_) s_->lastError = t;
    return code;
  }

  EntrySession *session() { return s_.get(); }
  // The backend's state of the session (the session is there).
  BackendSession &backend() { return *s_->backend; }

  // Hands out bytes as Base64 text (to a non-null out).
  int32_t giveBase64(const std::string &bytes, BSTR *out) {
    return giveAscii(base64Encode(bytes), out) ? 0 : fail(out ? Msg::OutOfMemory : Msg::CryptoFailed);
  }

 private:
  static std::u16string wideDetail(const std::string &utf8);
  std::shared_ptr<EntrySession> s_;
};

// Runs one ZRBSign_* body in the boundary guard: an exception fails the call
// as a crypto failure (lack of memory as such), recorded as the last error by
// a fresh Call.
template <typename F>
int32_t guarded(F &&f) {
  return exports::guardNotingMemory(failureCode(Msg::CryptoFailed), std::forward<F>(f), [](bool outOfMemory) {
    return Call().fail(outOfMemory ? Msg::OutOfMemory : Msg::CryptoFailed);
  });
}

// Runs body(call) in the guard for the session's selected token (with
// needPin, one whose PIN is verified), once the backend found it usable.
template <typename F>
int32_t onToken(bool needPin, F &&body) {
  return guarded([&]() -> int32_t {
    Call c;
    if (!c.session() || !c.session()->backend) return c.fail(Msg::NotInitialised);
    if (Outcome o = c.backend().ready(needPin)) return c.fail(*o);
    return body(c);
  });
}

}  // namespace token::common
