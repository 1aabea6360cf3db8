// The registry store: keys under a root key, each with named values (a
// type and data bytes), as the Windows registry keeps them.
//
// On Linux the store is a folder tree under the REGISTRY_DIR setting: the
// root key and each sub-key name (split at each "\" that is a whole
// character in the process's code page) are folders, matched without regard
// to the case of whole ASCII characters (a trail byte in the ASCII range keeps
// its case: GBK B0 41 and B0 61 are two keys, as on Windows); a key's values live in one binary-safe file in its folder,
// replaced atomically under an exclusive advisory lock, so that concurrent
// writers and a writer that dies mid-write leave either the old or the new
// values. A sub-key folder is named by the name's own bytes, escaped
// (platform/internal/store_names.h); a name whose escaped form is longer than 255
// bytes goes by the digest of that lower-case form, in a folder whose
// ".name" file holds the name. Stores of earlier versions, which folded trail
// bytes too, are read and written in place (registry_store_posix.cpp).
//
// On Windows the store is the system registry itself; a write sets its values
// one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qlcrypt/platform/compiler.h"

// The predefined root keys, spelt as on Windows, whose <windows.h> (included
// before this header) defines them the same way: the 32-bit value
// sign-extended to the width of a pointer (HKEY_LOCAL_MACHINE is
// 0xFFFFFFFF80000002 on 64 bits).
struct HKEY__;
typedef struct HKEY__ *HKEY;  // a registry key handle, as on Windows
#ifndef HKEY_LOCAL_MACHINE
#define QLCRYPT_ROOT_KEY(v) /* the root key handle of value v */ \
  (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)))))
#define HKEY_CLASSES_ROOT QLCRYPT_ROOT_KEY(0x80000000u)  // root key, as on Windows
#define HKEY_CURRENT_USER QLCRYPT_ROOT_KEY(0x80000001u)  // root key, as on Windows
#define HKEY_LOCAL_MACHINE QLCRYPT_ROOT_KEY(0x80000002u)  // root key, as on Windows
#define HKEY_USERS QLCRYPT_ROOT_KEY(0x80000003u)  // root key, as on Windows
#define HKEY_CURRENT_CONFIG QLCRYPT_ROOT_KEY(0x80000005u)  // root key, as on Windows
#endif

namespace platform {

// The type of a string value (REG_SZ).
constexpr std::uint32_t kRegistryString = 1;

// one value of a key
struct RegistryValue {
  std::string name;                      // its name
  std::uint32_t type = kRegistryString;  // its type (REG_SZ, ...)
  std::string data;                      // its bytes
};

// The values of root\subKey in their stored order: nullopt when the key does
// not exist or its values cannot be read.
QLCRYPT_API std::optional<std::vector<RegistryValue>> readRegistryKey(HKEY root, const std::string &subKey);

// Creates root\subKey when missing and sets the values, as one change: a
// value whose name matches a stored one as key names match replaces
// it and keeps the stored spelling and place; new ones are appended; the
// others stay. False (nothing changed) when the key cannot be made or its
// stored values cannot be read or written.
QLCRYPT_API bool writeRegistryValues(HKEY root, const std::string &subKey, const std::vector<RegistryValue> &values);

}  // namespace platform
