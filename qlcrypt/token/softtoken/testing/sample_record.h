// A well-formed token record for the tests of the record and the store.
#pragma once

#include <string>

#include "qlcrypt/token/softtoken/internal/record.h"

namespace testing_support {

inline tessel::TokenRecord sampleRecord() {
  tessel::TokenRecord r;
  r.number = "1000200030004000";
  r.type = "1";
  r.iterations = 1000;
  r.salt = std::string(tessel::kSaltBytes, '\x5a');
  r.verifier = std::string(tessel::kVerifierBytes, '\xa5');
  r.failures = 2;
  r.signKey = "wrapped signing key";
  r.signCert = std::string("cert\0der", 8);
  return r;
}

}  // namespace testing_support
