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
}  // namespace token::pkcs11

using namespace token::pkcs11;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_SelectToken(BSTR pin, BSTR, BSTR) {
  return token::common::selectingAfresh<Call>([&](Call &c, Session *s) -> int32_t {
    Secret pinText = token::common::pinBytes(pin);
    std::string problem;
    Module *m = currentModule(&problem);
    if (!m)
      return c.failText(token::common::text(Msg::NoModule) + u": " + token::common::shownText(problem),
                        token::common::failureCode(Msg::NoModule));
    s->module = m;
    // The token whose serial number TOKEN_NUMBER gives, else the first.
    std::vector<Found> found = tokens(m);
    const std::string number = platform::setting("TOKEN_NUMBER");
    auto chosen = std::find_if(found.begin(), found.end(),
                               [&](const Found &f) { return number.empty() || f.serial == number; });
    if (chosen == found.end()) return c.fail(Msg::NoToken);
    const Found &t = *chosen;
    CK_TOKEN_INFO info;
    CK_RV rv = m->f->C_GetTokenInfo(t.slot, &info);
    if (rv != CKR_OK) return c.fail(Msg::NoToken);
    if (info.flags & CKF_USER_PIN_LOCKED) return c.fail(Msg::Locked);
    CK_FLAGS mode = CKF_SERIAL_SESSION | ((info.flags & CKF_WRITE_PROTECTED) ? 0 : CKF_RW_SESSION);
    rv = m->openSession(t.slot, mode, s->ck);
    if (rv != CKR_OK) return c.failToken(rv);
    s->slot = t.slot;
    if (!pinText.empty()) {
      if (!m->acquireLogin(t.slot, s, kLoginWait)) {
        s->deselect();
        return c.fail(Msg::Busy);
      }
      s->loggedIn = true;  // holds the login from here; deselect gives it back
      auto *p = reinterpret_cast<CK_UTF8CHAR *>(&pinText.str()[0]);
      rv = m->f->C_Login(s->ck, CKU_USER, p, pinText.size());
      if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        // Logged in by another part of the process: the PIN is checked all the same.
        m->f->C_Logout(s->ck);
        rv = m->f->C_Login(s->ck, CKU_USER, p, pinText.size());
      }
      if (rv != CKR_OK) {
        long attempts = 0;
        Msg why = rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID
                      ? pinRefusal(m, t.slot, rv, attempts)
                      : Msg::TokenError;
        s->deselect();
        return why == Msg::TokenError ? c.failToken(rv) : c.fail(why, attempts);
      }
    }
    s->selected = true;
    s->serial = t.serial;
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_ChangePasswd(BSTR oldPin, BSTR newPin) {
  return onToken(false, [&](Call &c) -> int32_t {
    Secret oldBytes = token::common::pinBytes(oldPin), newBytes = token::common::pinBytes(newPin);
    if (oldBytes.empty() || newBytes.empty()) return c.fail(Msg::EmptyPin);
    Session *s = c.session();
    CK_RV rv = s->module->f->C_SetPIN(s->ck, reinterpret_cast<CK_UTF8CHAR *>(&oldBytes.str()[0]), oldBytes.size(),
                                      reinterpret_cast<CK_UTF8CHAR *>(&newBytes.str()[0]), newBytes.size());
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED) {
      long attempts = 0;
      Msg why = pinRefusal(s->module, s->slot, rv, attempts);
      return c.fail(why, attempts);
    }
    if (rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID) return c.fail(Msg::NewPinRefused);
    if (rv != CKR_OK) return c.failToken(rv);
    return 0;
  });
}

}  // extern "C"
