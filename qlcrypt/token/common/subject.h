// The subject of a token's certificates, as provisioning takes it.
#pragma once

#include <string>

// Declared in the namespace under which both token libraries' provisioning
// APIs first published it, so that their exported names stay as they are.
namespace tessel {

// Byte strings in the ANSI code page; empty parts are left out of the name.
struct Subject {
  std::string C;      // country
  std::string ST;     // state or province
  std::string L;      // locality
  std::string O;      // organisation
  std::string OU;     // organisational unit
  std::string CN;     // common name
  std::string EMail;  // e-mail address
};

}  // namespace tessel

namespace token::common {

using tessel::Subject;

}  // namespace token::common
