// The software token as the backend of the entry points (token/common): one
// SoftSession per ZRBSign_Init session, over the token store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qlcrypt/token/softtoken/internal/record.h"
#include "qlcrypt/token/softtoken/internal/shared.h"

namespace tessel {

// What a step of SoftSession::change returns when it succeeded.
inline const std::optional<Msg> kDone;

class SoftSession : public BackendSession {
 public:
  TOKEN_BACKEND_SESSION_OVERRIDES

  // An exclusive change of the selected token's record: fn alters it under
  // the record's lock and gives kDone, or the failure that leaves it as it
  // was. With needPin the record must still have the verifier the session's
  // PIN was checked against.
  Outcome change(const std::function<std::optional<Msg>(TokenRecord &)> &fn, bool needPin);
  // A private key of the record, opened with the session's wrapping key.
  PKey unwrap(const std::string &wrapped) const;

 private:
  bool selected_ = false;
  std::string folder_;
  std::string number_;
  // Set after a verified PIN: the wrapping key and the verifier it belongs to.
  bool pinVerified_ = false;
  Secret kek_;
  std::string salt_;
  std::string verifier_;
  // The selected token's record as ready() read it for the current call.
  TokenRecord record_;
};

}  // namespace tessel
