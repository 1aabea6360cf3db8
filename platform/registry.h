// Registry access: all string values of a key read into a StringMap, and a
// StringMap written back as string values.
//
// On Linux the registry is a folder tree under the REGISTRY_DIR setting: the
// root key and each sub-key name (split at each "\" that is a whole
// character in the process's code page) are folders, matched without regard
// to ASCII case; a key's values live in one binary-safe file in its folder,
// replaced atomically under an exclusive advisory lock, so that concurrent
// writers and a writer that dies mid-write leave either the old or the new
// values. A sub-key folder is named by the name's own bytes, escaped
// (platform/store_names.h); a name whose escaped form is longer than 255
// bytes goes by the digest of its ASCII-lower-case form, in a folder whose
// ".name" file holds the name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/compiler.h"
#include "text/containers.h"

#if defined(_WIN32)
#include <windows.h>
#else
// The predefined root keys, spelt as on Windows.
struct HKEY__;
typedef struct HKEY__ *HKEY;
#define QLCRYPT_ROOT_KEY(v) (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(v)))
#define HKEY_CLASSES_ROOT QLCRYPT_ROOT_KEY(0x80000000u)
#define HKEY_CURRENT_USER QLCRYPT_ROOT_KEY(0x80000001u)
#define HKEY_LOCAL_MACHINE QLCRYPT_ROOT_KEY(0x80000002u)
#define HKEY_USERS QLCRYPT_ROOT_KEY(0x80000003u)
#define HKEY_CURRENT_CONFIG QLCRYPT_ROOT_KEY(0x80000005u)
#endif

// Reads every value of root\subKey. False when the key cannot be opened (the
// map is then left as it was) or when the enumeration fails part-way (the map
// then holds the values read before). Each value name (at most 255 bytes)
// becomes a map key; its text is the data up to the first zero byte. Values
// whose data do not fit in 256 bytes are skipped.
QLCRYPT_API bool ReadReg(HKEY root, const std::string &subKey, StringMap &values);

// Creates root\subKey when missing and writes every entry of the map as a
// string value (the bytes and one zero byte), replacing values of the same
// name and keeping the others. True when every value was written.
QLCRYPT_API bool WriteReg(HKEY root, const std::string &subKey, const StringMap &values);
