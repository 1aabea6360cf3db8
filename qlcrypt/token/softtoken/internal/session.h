// The sessions of the software token (one per ZRBSign_Init handle, in the
// table of token/common) and its Call, which runs one operation on the
// calling thread's session and records its failure as the last error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qlcrypt/exports/zrbsign.h"
#include "qlcrypt/token/common/internal/call.h"
#include "qlcrypt/token/softtoken/internal/record.h"
#include "qlcrypt/token/softtoken/internal/shared.h"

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

// The sessions of the module.
SessionTable<Session> &sessions();

// Runs one operation on the calling thread's session: errors become its
// last-error text.
class Call : public CallBase<Session> {
 public:
  Call() : CallBase(sessions()) {}

  // 0 when the session has a selected token whose record could be read (and,
  // with needPin, a PIN verified against the current verifier); otherwise the
  // failure, recorded as the last error.
  int32_t needToken(TokenRecord &r, bool needPin);

  // An exclusive change of the selected token's record: fn alters it under
  // the record's lock and gives kDone, or the failure that leaves it as it
  // was. With needPin the record must still have the verifier the session's
  // PIN was checked against.
  int32_t change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin);
};

// What a step of Call::change returns when it succeeded.
inline const std::optional<Msg> kDone;

// Runs one ZRBSign_* body in the boundary guard: an exception fails the
// call as a crypto failure, recorded as the last error.
template <typename F>
int32_t guarded(F &&f) {
  return guardedCall<Call>(std::forward<F>(f));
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
