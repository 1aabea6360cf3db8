// The process environment, where the settings come from (QLCRYPT_<NAME>).
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// The variable's value, nullopt when it is not set.
QLCRYPT_API std::optional<std::string> environmentVariable(const std::string &name);
// The value as bytes in the ANSI code page, the form a client that sets it in
// its code page gave (on Windows the ANSI call's; on Linux the bytes as set).
QLCRYPT_API std::optional<std::string> environmentBytes(const std::string &name);
// Sets the variable (nullopt removes it) for this process and the processes
// it starts; what the library reads next sees the new value.
QLCRYPT_API bool setEnvironmentVariable(const std::string &name, const std::optional<std::string> &value);

}  // namespace platform
