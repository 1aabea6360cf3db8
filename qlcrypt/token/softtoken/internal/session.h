// The sessions of the software token and the plumbing that every ZRBSign_*
// call shares: the session table (one session per ZRBSign_Init handle; the
// calls without a handle act on the calling thread's most recently opened
// session that is still open), the text conversions at the boundary, and
// Call, which runs one operation and records its failure as the last error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qlcrypt/exports/internal/boundary.h"
#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/token/softtoken/internal/ossl.h"
#include "qlcrypt/token/softtoken/internal/record.h"
#include "qlcrypt/token/softtoken/internal/texts.h"
#include "qlcrypt/token/softtoken/internal/wide_text.h"

namespace tessel {

using platform::BSTR;

// One session. Its table entry is shared, so a session closed by another
// thread stays whole for a call that is still running on it.
struct Session {
  std::u16string lastError;
  bool selected = false;
  std::string folder;
  std::string number;
  // Set after a verified PIN: the wrapping key and the verifier it belongs to.
  bool pinVerified = false;
  Secret kek;
  std::string salt;
  std::string verifier;

  void deselect() {
    selected = false;
    pinVerified = false;
    kek.wipe();
    salt.clear();
    verifier.clear();
  }
};

// The calling thread's current session, or null.
std::shared_ptr<Session> currentSession();
// The last error of the calling thread's session (of the thread without one).
std::u16string lastErrorText();

// Runs one operation on the calling thread's session: errors become its
// last-error text.
class Call {
 public:
  Call() : s_(currentSession()) {}

  int32_t fail(Msg m) { return failText(text(m), static_cast<int32_t>(m) + 1); }
  int32_t fail(Msg m, long n) { return failText(text(m, n), static_cast<int32_t>(m) + 1); }
  int32_t failText(const std::u16string &t, int32_t code);

  Session *session() { return s_.get(); }

  // Hands out bytes as Base64 text.
  int32_t giveBase64(const std::string &bytes, BSTR *out) {
    return giveAscii(base64Encode(bytes), out) ? 0 : fail(Msg::CryptoFailed);
  }

  // 0 when the session has a selected token whose record could be read (and,
  // with needPin, a PIN verified against the current verifier); otherwise the
  // failure, recorded as the last error.
  int32_t needToken(TokenRecord &r, bool needPin);

  // An exclusive change of the selected token's record: fn alters it under
  // the record's lock and gives kDone, or the failure that leaves it as it
  // was. With needPin the record must still have the verifier the session's
  // PIN was checked against.
  int32_t change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin);

 private:
  std::shared_ptr<Session> s_;
};

// What a step of Call::change returns when it succeeded.
inline const std::optional<Msg> kDone;

// Runs one ZRBSign_* body in the boundary guard: an exception fails the
// call as a crypto failure, recorded as the last error.
template <typename F>
int32_t guarded(F &&f) {
  const int32_t failed = static_cast<int32_t>(Msg::CryptoFailed) + 1;
  return exports::guard(failed, std::forward<F>(f), [] { return Call().fail(Msg::CryptoFailed); });
}

// Runs body(call, record) in the guard for the session's selected token (with
// needPin, one whose PIN the session verified), read afresh.
template <typename F>
int32_t onToken(bool needPin, F &&body) {
  return guarded([&]() -> int32_t {
    Call c;
    TokenRecord r;
    if (int32_t e = c.needToken(r, needPin)) return e;
    return body(c, r);
  });
}

}  // namespace tessel
