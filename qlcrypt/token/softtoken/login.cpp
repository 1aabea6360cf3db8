// Login: selecting the token (with or without its PIN) and changing the PIN.
#include "qlcrypt/token/softtoken/internal/login.h"

#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/softtoken/internal/session.h"
#include "qlcrypt/token/softtoken/internal/token_store.h"

namespace tessel {

std::optional<long> pinLimit() {
  std::optional<long> limit = platform::settingInt("TOKEN_PIN_LIMIT");
  if (!limit || *limit < 1) return std::nullopt;
  return limit;
}

std::optional<std::string> selectedFolder() {
  std::vector<std::string> tokens = TokenStore::list();
  std::string number = platform::setting("TOKEN_NUMBER");
  if (number.empty()) {
    if (tokens.empty()) return std::nullopt;
    return tokens.front();
  }
  for (const std::string &folder : tokens) {
    TokenRecord r;
    if (TokenStore::load(folder, r) && r.number == number) return folder;
  }
  return std::nullopt;
}

PinCheck checkPin(const std::string &folder, const std::string &pin) {
  PinCheck c;
  std::optional<long> limit = pinLimit();
  if (!limit) {
    c.error = Msg::BadSetting;
    return c;
  }
  // The costly derivation runs outside the lock; the count is changed under it,
  // and only when the verifier is still the one the PIN was checked against.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!TokenStore::load(folder, c.record)) {
      c.error = Msg::NoToken;
      return c;
    }
    if (c.record.failures >= *limit) {
      c.error = Msg::Locked;
      return c;
    }
    if (!derivePinKeys(pin, c.record.salt, c.record.iterations, c.keys)) {
      c.error = Msg::CryptoFailed;
      return c;
    }
    bool right = verifierMatches(c.record, c.keys);
    if (right && c.record.failures == 0) {
      c.ok = true;
      return c;
    }
    bool stale = false, locked = false;
    long failures = 0;
    TokenStore::Update u = TokenStore::update(folder, [&](TokenRecord &cur) {
      if (cur.salt != c.record.salt || cur.verifier != c.record.verifier ||
          cur.iterations != c.record.iterations) {
        stale = true;
        return false;
      }
      if (cur.failures >= *limit) {
        locked = true;
        return false;
      }
      cur.failures = right ? 0 : cur.failures + 1;
      failures = cur.failures;
      return true;
    });
    if (stale) continue;
    if (u == TokenStore::Update::ReadFailed) {
      c.error = Msg::NoToken;
      return c;
    }
    if (locked) {
      c.error = Msg::Locked;
      return c;
    }
    if (u != TokenStore::Update::Written) {
      c.error = Msg::StoreFailed;
      return c;
    }
    if (right) {
      c.record.failures = 0;
      c.ok = true;
      return c;
    }
    c.keys = PinKeys();
    c.attemptsLeft = *limit - failures;
    c.error = c.attemptsLeft > 0 ? Msg::WrongPin : Msg::Locked;
    return c;
  }
  c.error = Msg::StoreFailed;
  return c;
}

}  // namespace tessel

using namespace tessel;

extern "C" {

int32_t ZRBSIGN_CALL ZRBSign_SelectToken(BSTR pin, BSTR, BSTR) {
  return selectingAfresh<Call>([&](Call &c, Session *s) -> int32_t {
    std::optional<std::string> folder = selectedFolder();
    if (!folder) return c.fail(Msg::NoToken);
    Secret pinText = pinBytes(pin);
    TokenRecord r;
    if (pinText.empty()) {
      if (!TokenStore::load(*folder, r)) return c.fail(Msg::NoToken);
      std::optional<long> limit = pinLimit();
      if (!limit) return c.fail(Msg::BadSetting);
      if (r.failures >= *limit) return c.fail(Msg::Locked);
    } else {
      PinCheck check = checkPin(*folder, pinText.str());
      if (!check.ok) return check.error == Msg::WrongPin ? c.fail(Msg::WrongPin, check.attemptsLeft) : c.fail(check.error);
      r = check.record;
      s->pinVerified = true;
      s->kek = check.keys.kek;
      s->salt = r.salt;
      s->verifier = r.verifier;
    }
    s->selected = true;
    s->folder = *folder;
    s->number = r.number;
    return 0;
  });
}

int32_t ZRBSIGN_CALL ZRBSign_ChangePasswd(BSTR oldPin, BSTR newPin) {
  return onToken(false, [&](Call &c, TokenRecord &) -> int32_t {
    Secret oldBytes = pinBytes(oldPin), newBytes = pinBytes(newPin);
    if (oldBytes.empty() || newBytes.empty()) return c.fail(Msg::EmptyPin);
    Session *s = c.session();
    PinCheck check = checkPin(s->folder, oldBytes.str());
    if (!check.ok)
      return check.error == Msg::WrongPin ? c.fail(Msg::WrongPin, check.attemptsLeft) : c.fail(check.error);
    int32_t e = c.change(
        [&](TokenRecord &cur) -> std::optional<Msg> {
          if (cur.salt != check.record.salt || cur.verifier != check.record.verifier) {
            return Msg::KeyLocked;
          }
          return rewrapForNewPin(cur, check.keys.kek, newBytes.str()) ? kDone : Msg::CryptoFailed;
        },
        false);
    if (e) return e;
    s->deselect();
    s->selected = true;  // still selected; the PIN must be given again for key operations
    return 0;
  });
}

}  // extern "C"
