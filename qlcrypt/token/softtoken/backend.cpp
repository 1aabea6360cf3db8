// The software token as the backend of the entry points: selection with or
// without the PIN, the PIN change, and what the selected token's record
// says (number, type, certificates).
#include "qlcrypt/token/softtoken/internal/login.h"
#include "qlcrypt/token/softtoken/internal/session.h"
#include "qlcrypt/token/softtoken/internal/token_store.h"

namespace tessel {
namespace {

class SoftBackend : public Backend {
 public:
  bool sm2() const override { return true; }
  std::unique_ptr<BackendSession> newSession() override { return std::make_unique<SoftSession>(); }
  int32_t tokenCount() override { return static_cast<int32_t>(TokenStore::list().size()); }
};

// Only Msg::WrongPin carries the attempts left, so a wrong PIN with 2 left gives Failure{WrongPin,
// 2}; other errors go out alone.
Failure pinFailure(const PinCheck &check) {
  return check.error == Msg::WrongPin ? Failure{Msg::WrongPin, check.attemptsLeft} : Failure{check.error};
}

}  // namespace

// Clearing selected_ is what makes ready() refuse the session; folder_ and number_ keep their old
// values but are not consulted there until the next selection.
void SoftSession::deselect() {
  selected_ = false;
  pinVerified_ = false;
  kek_.wipe();
  salt_.clear();
  verifier_.clear();
  record_ = TokenRecord();
}

// Takes the first folder that TokenStore::list() gives. Session fields are set only after the
// record was read or the PIN accepted, so a failure leaves the earlier selection as it was.
Outcome SoftSession::select(const Secret &pin) {
  std::vector<std::string> tokens = TokenStore::list();
  if (tokens.empty()) return Failure{Msg::NoToken};
  std::string folder = tokens.front();
  TokenRecord r;
  if (pin.empty()) {
    if (!TokenStore::load(folder, r)) return Failure{Msg::NoToken};
    std::optional<long> limit = pinLimit();
    if (!limit) return Failure{Msg::BadSetting};
    // Without a PIN the lock has to be tested here, since checkPin() is not called. With a limit
    // of 5, a count of 4 passes and 5 is refused.
    if (r.failures >= *limit) return Failure{Msg::Locked};
  } else {
    PinCheck check = checkPin(folder, pin.str());
    if (!check.ok) return pinFailure(check);
    r = check.record;
    pinVerified_ = true;
    kek_ = check.keys.kek;
    // Salt and verifier stay with kek_ so that ready() and change() can tell whether the record
    // still belongs to this wrapping key.
    salt_ = r.salt;
    verifier_ = r.verifier;
  }
  selected_ = true;
  folder_ = folder;
  number_ = r.number;
  return std::nullopt;
}

// Reads the record afresh, so changes by other sessions show up: a folder now holding another
// number gives NoToken, and a failure count that has reached the limit stops even a session whose
// PIN was verified.
Outcome SoftSession::ready(bool needPin) {
  if (!selected_) return Failure{Msg::NotSelected};
  if (needPin && !pinVerified_) return Failure{Msg::PinNotVerified};
  if (!TokenStore::load(folder_, record_) || record_.number != number_) return Failure{Msg::NoToken};
  std::optional<long> limit = pinLimit();
  if (!limit) return Failure{Msg::BadSetting};
  if (record_.failures >= *limit) return Failure{Msg::Locked};
  // A PIN change elsewhere gives the record a new salt and verifier and re-wraps its keys, so kek_
  // would no longer open them.
  if (needPin && (record_.salt != salt_ || record_.verifier != verifier_)) return Failure{Msg::KeyLocked};
  return std::nullopt;
}

Outcome SoftSession::changePin(const Secret &oldPin, const Secret &newPin) {
  PinCheck check = checkPin(folder_, oldPin.str());
  if (!check.ok) return pinFailure(check);
  // needPin is false because the record is compared with the one checkPin() has just accepted, not
  // with the session's own salt_ and verifier_, which are empty after a selection without a PIN.
  if (Outcome o = change(
          [&](TokenRecord &cur) -> std::optional<Msg> {
            // checkPin() and this change take the lock separately, so another process may have
            // changed the PIN in between; check.keys.kek would then be the wrong key.
            if (cur.salt != check.record.salt || cur.verifier != check.record.verifier) return Msg::KeyLocked;
            return rewrapForNewPin(cur, check.keys.kek, newPin.str()) ? kDone : Msg::CryptoFailed;
          },
          false))
    return o;
  const std::string folder = folder_, number = number_;
  deselect();
  // Still selected; the PIN must be given again for key operations.
  selected_ = true;
  folder_ = folder;
  number_ = number;
  return std::nullopt;
}

Outcome SoftSession::number(std::string &out) {
  out = record_.number;
  return std::nullopt;
}

Outcome SoftSession::type(std::string &out) {
  out = record_.type;
  return std::nullopt;
}

Outcome SoftSession::certificate(CertRole role, std::string &der) {
  der = role == CertRole::Sign ? record_.signCert : record_.encCert;
  return std::nullopt;
}

// Runs fn inside TokenStore::update(), after checking that the record is still the selected
// token's. fn's message becomes the failure: CertMismatch, for example, sets result, leaves ok
// false and keeps the record from being written.
Outcome SoftSession::change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin) {
  std::optional<Msg> result;
  bool ok = false;
  TokenStore::Update u = TokenStore::update(folder_, [&](TokenRecord &cur) {
    if (cur.number != number_) {
      result = Msg::NoToken;
      return false;
    }
    if (needPin && (cur.salt != salt_ || cur.verifier != verifier_)) {
      result = Msg::KeyLocked;
      return false;
    }
    result = fn(cur);
    ok = !result;
    return ok;
  });
  // Tested first, because after a failed read there is no message from the callback to report.
  if (u == TokenStore::Update::ReadFailed) return Failure{Msg::NoToken};
  if (!ok) return Failure{result.value_or(Msg::CryptoFailed)};
  // fn succeeded here, so any outcome other than Written means that the altered record was not
  // stored.
  if (u != TokenStore::Update::Written) return Failure{Msg::StoreFailed};
  return std::nullopt;
}

PKey SoftSession::unwrap(const std::string &wrapped) const { return unwrapPrivateKey(kek_, number_, wrapped); }

}  // namespace tessel

token::common::Backend &token::common::tokenBackend() {
  // Built on the first call and shared by all later ones.
  static tessel::SoftBackend backend;
  return backend;
}
