// The subject of a token's certificates, as provisioning takes it.
#pragma once

#include <string>

namespace token::common {

// Byte strings in the ANSI code page; empty parts are left out of the name.
struct Subject {
  std::string C, ST, L, O, OU, CN, EMail;
};

}  // namespace token::common
