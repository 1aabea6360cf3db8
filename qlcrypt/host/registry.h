// Registry access: all string values of a key read into a StringMap, and a
// StringMap written back as string values, over the registry store of the
// platform (platform/registry_store.h, which also names the root keys).
// Safe to call from any thread and process at once.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/registry_store.h"
#include "qlcrypt/text/containers.h"

// Reads every value of root\subKey. False when the key cannot be opened (the
// map is then left as it was) or when the enumeration fails part-way (the map
// then holds the values read before). Each value name (at most 255 bytes)
// becomes a map key; its text is the data up to the first zero byte. Values
// whose data do not fit in 256 bytes are skipped.
QLCRYPT_API bool ReadReg(HKEY root, const std::string &subKey, StringMap &values);

// Creates root\subKey when missing and writes every entry of the map as a
// string value (the bytes and one zero byte), replacing values of the same
// name (ASCII case ignored) and keeping the others. True when every value was
// written.
QLCRYPT_API bool WriteReg(HKEY root, const std::string &subKey, const StringMap &values);
