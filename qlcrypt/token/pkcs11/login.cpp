// Login: selecting the token (with or without its PIN) and changing the PIN.
#include "qlcrypt/token/pkcs11/internal/session.h"

#include <algorithm>
#include <chrono>

#include "qlcrypt/platform/settings.h"

namespace token::pkcs11 {
namespace {

// How long a selection with PIN waits for another session's login to end.
const std::chrono::seconds kLoginWait(60);

// The text of a refused PIN, from the token's PIN flags.
Msg pinRefusal(Module *m, CK_SLOT_ID slot, CK_RV rv, long &attempts) {
  attempts = 0;
  CK_TOKEN_INFO info;
  CK_FLAGS flags = m->f->C_GetTokenInfo(slot, &info) == CKR_OK ? info.flags : 0;
  if (rv == CKR_PIN_LOCKED || (flags & CKF_USER_PIN_LOCKED)) return Msg::Locked;
  if (flags & CKF_USER_PIN_FINAL_TRY) {
    attempts = 1;
    return Msg::WrongPin;
  }
  return Msg::WrongPinUncounted;
}

}  // namespace

Outcome P11Session::select(const Secret &pin) {
  std::string problem;  // the module's path and why it cannot be used
  Module *m = currentModule(&problem);
  if (!m) return Failure{Msg::NoModule, 0, problem};
  module_ = m;
  // The token whose serial number TOKEN_NUMBER gives, else the first.
  std::vector<Found> found = tokens(m);
  const std::string number = platform::setting("TOKEN_NUMBER");
  auto chosen = std::find_if(found.begin(), found.end(),
                             [&](const Found &f) { return number.empty() || f.serial == number; });
  if (chosen == found.end()) return Failure{Msg::NoToken};
  const Found &t = *chosen;
  CK_TOKEN_INFO info;
  CK_RV rv = m->f->C_GetTokenInfo(t.slot, &info);
  if (rv != CKR_OK) return Failure{Msg::NoToken};
  if (info.flags & CKF_USER_PIN_LOCKED) return Failure{Msg::Locked};
  CK_FLAGS mode = CKF_SERIAL_SESSION | ((info.flags & CKF_WRITE_PROTECTED) ? 0 : CKF_RW_SESSION);
  rv = m->openSession(t.slot, mode, ck_);
  if (rv != CKR_OK) return tokenFailure(rv);
  slot_ = t.slot;
  if (!pin.empty()) {
    if (!m->acquireLogin(t.slot, this, kLoginWait)) {
      deselect();
      return Failure{Msg::Busy};
    }
    loggedIn_ = true;  // holds the login from here; deselect gives it back
    Secret text = pin;
    auto *p = reinterpret_cast<CK_UTF8CHAR *>(&text.str()[0]);
    rv = m->f->C_Login(ck_, CKU_USER, p, text.size());
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
      // Logged in by another part of the process: the PIN is checked all the same.
      m->f->C_Logout(ck_);
      rv = m->f->C_Login(ck_, CKU_USER, p, text.size());
    }
    if (rv != CKR_OK) {
      long attempts = 0;
      Msg why = rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID
                    ? pinRefusal(m, t.slot, rv, attempts)
                    : Msg::TokenError;
      deselect();
      return why == Msg::TokenError ? tokenFailure(rv) : Failure{why, attempts};
    }
  }
  selected_ = true;
  serial_ = t.serial;
  return std::nullopt;
}

Outcome P11Session::changePin(const Secret &oldPin, const Secret &newPin) {
  Secret oldText = oldPin, newText = newPin;
  CK_RV rv = module_->f->C_SetPIN(ck_, reinterpret_cast<CK_UTF8CHAR *>(&oldText.str()[0]), oldText.size(),
                                  reinterpret_cast<CK_UTF8CHAR *>(&newText.str()[0]), newText.size());
  if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED) {
    long attempts = 0;
    Msg why = pinRefusal(module_, slot_, rv, attempts);
    return Failure{why, attempts};
  }
  if (rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID) return Failure{Msg::NewPinRefused};
  if (rv != CKR_OK) return tokenFailure(rv);
  return std::nullopt;
}

}  // namespace token::pkcs11
