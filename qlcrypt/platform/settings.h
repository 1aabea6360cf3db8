// Settings: values the code would otherwise hold, each with a default.
// On Linux a setting NAME is read from the environment as QLCRYPT_NAME,
// at each call, so a changed value takes effect at once. On Windows the
// settings used as bytes (SYM_IV, SM4_IV, RC4_DEFAULT_KEY, FACTORY_PIN) come
// in the ANSI code page, as the client set them; the others (paths) in UTF-8.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// Value of the setting, or its default. Unknown names have an empty default.
QLCRYPT_API std::string setting(const std::string &name);

// The setting as a decimal integer; nullopt when it is not one (the caller
// then fails in its documented way, never falls back to another value).
QLCRYPT_API std::optional<long> settingInt(const std::string &name);

// Defaults that depend on the user's folders (LOG_DIR, REGISTRY_DIR, TOKEN_DIR).
QLCRYPT_API std::string settingDefault(const std::string &name);

}  // namespace platform
