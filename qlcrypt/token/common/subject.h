// The subject of a token's certificates, as provisioning takes it.
#pragma once

#include <string>

// Declared in the namespace under which both token libraries' provisioning
// APIs first published it, so that their exported names stay as they are.
namespace tessel {

// Byte strings in the ANSI code page; empty parts are left out of the name.
struct Subject {
  std::string C, ST, L, O, OU, CN, EMail;
};

}  // namespace tessel

namespace token::common {

using tessel::Subject;

}  // namespace token::common
