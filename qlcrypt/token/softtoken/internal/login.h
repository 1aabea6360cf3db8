// Login of the software token: the PIN check with its failure count.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/token/softtoken/internal/pin_keys.h"
#include "qlcrypt/token/softtoken/internal/shared.h"

namespace tessel {

// Outcome of a PIN check against the token in folder.
struct PinCheck {
  bool ok = false;
  Msg error = Msg::CryptoFailed;  // when !ok
  long attemptsLeft = 0;          // with Msg::WrongPin
  TokenRecord record;             // the record the PIN was checked against
  PinKeys keys;                   // with ok
};

// The consecutive-failure limit (TOKEN_PIN_LIMIT), nullopt when unusable.
std::optional<long> pinLimit();

// Refuses a locked token without looking at the PIN; counts a wrong PIN and
// resets the count after a right one, each as one atomic change.
PinCheck checkPin(const std::string &folder, const std::string &pin);
// The folder of the token that a selection takes: the one whose number the
// TOKEN_NUMBER setting gives, else the first in the order of the numbers;
// nullopt when there is no such token.
std::optional<std::string> selectedFolder();

}  // namespace tessel
