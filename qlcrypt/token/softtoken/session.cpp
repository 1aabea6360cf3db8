// The session table and the call plumbing of the software token; the
// ZRBSign_* functions that open, close and describe sessions.
#include "qlcrypt/token/softtoken/internal/session.h"

#include <cstring>
#include <utility>

#include "qlcrypt/token/softtoken/internal/login.h"
#include "qlcrypt/token/softtoken/internal/token_store.h"
#include "qlcrypt/token/softtoken/provision.h"

namespace tessel {
namespace {

// One table for the whole process; the exported functions below and sessions() all work on this
// same object.
SessionTable<Session> table;

}  // namespace

SessionTable<Session> &sessions() { return table; }

size_t openSessions() { return exports::guard(size_t(0), [] { return table.size(); }); }

// Reads the record anew from the store on each call, so a PIN failure counted or a token removed
// by another process takes effect at once. A damaged record gives NoToken, like a missing one.
// With a limit of 3, a count of 2 passes and 3 is Locked.
int32_t Call::needToken(TokenRecord &r, bool needPin) {
  if (!s_) return fail(Msg::NotInitialised);
  if (!s_->selected) return fail(Msg::NotSelected);
  if (needPin && !s_->pinVerified) return fail(Msg::PinNotVerified);
  if (!TokenStore::load(s_->folder, r) || r.number != s_->number) return fail(Msg::NoToken);
  std::optional<long> limit = pinLimit();
  if (!limit) return fail(Msg::BadSetting);
  if (r.failures >= *limit) return fail(Msg::Locked);
  // A salt or verifier that differs from the session's means the record changed after the PIN was
  // verified, so the key held by the session no longer belongs to it.
  if (needPin && (r.salt != s_->salt || r.verifier != s_->verifier)) return fail(Msg::KeyLocked);
  return 0;
}

// Runs fn on the record under the store's exclusive lock; fn returns no message to keep its
// changes, or a message to drop them. Number, salt and verifier are compared again because the
// record may have changed since needToken read it. The session pointer is used unchecked, so
// needToken must have succeeded first.
int32_t Call::change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin) {
  std::optional<Msg> result;
  bool ok = false;
  TokenStore::Update u = TokenStore::update(s_->folder, [&](TokenRecord &cur) {
    if (cur.number != s_->number) {
      result = Msg::NoToken;
      return false;
    }
    if (needPin && (cur.salt != s_->salt || cur.verifier != s_->verifier)) {
      result = Msg::KeyLocked;
      return false;
    }
    result = fn(cur);
    ok = !result;
    return ok;
  });
  // Comes before the test of ok: after ReadFailed the callback never ran, result is empty, and the
  // caller would get CryptoFailed instead.
  if (u == TokenStore::Update::ReadFailed) return fail(Msg::NoToken);
  if (!ok) return fail(result.value_or(Msg::CryptoFailed));
  if (u != TokenStore::Update::Written) return fail(Msg::StoreFailed);
  return 0;
}

}  // namespace tessel

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_Init(int32_t *handle) { return initSession(table, handle); }

int32_t ZRBSIGN_CALL ZRBSign_Close(int32_t handle) { return closeSession(table, handle); }

int32_t ZRBSIGN_CALL ZRBSign_QuickFindToken() {
  // Counts folders that have a record file without parsing it, so a token with a damaged record is
  // included.
  return exports::guard(0, [] { return static_cast<int32_t>(TokenStore::list().size()); });
}

int32_t ZRBSIGN_CALL ZRBSign_GetLastError(BSTR *text) { return giveLastError(table, text); }

int32_t ZRBSIGN_CALL ZRBSign_SetLang(char *code) { return setLanguageCode(code); }

}  // extern "C"
