// Shared by the crypto fuzzers: the message of a raised BException is a
// terminated text or the bytes given.
#pragma once

#include <cstring>

#include "qlcrypt/text/crypto_exception.h"
#include "fuzz/fuzz_check.h"

namespace fuzz {

inline void checkMessage(const BException &e) {
  const std::string &m = e.Message();
  FUZZ_CHECK(!m.empty());
  FUZZ_CHECK(m.back() == '\0');
  FUZZ_CHECK(std::strlen(e.Text()) == m.size() - 1);
}

}  // namespace fuzz
