// Login: the PIN check with its failure count.
#include "qlcrypt/token/softtoken/internal/login.h"

#include "qlcrypt/platform/settings.h"
#include "qlcrypt/token/softtoken/internal/token_store.h"

namespace tessel {

std::optional<long> pinLimit() {
  std::optional<long> limit = platform::settingInt("TOKEN_PIN_LIMIT");
  if (!limit || *limit < 1) return std::nullopt;
  return limit;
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
