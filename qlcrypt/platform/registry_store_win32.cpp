#include <windows.h>

#include <vector>

#include "qlcrypt/platform/registry_store.h"

// The system registry, through its byte-string (ANSI) functions: key and
// value names are byte strings in the process's code page, as callers hold
// them; the registry itself matches names without regard to case.
//
// Both DLLs use the 32-bit view of the registry: the 32-bit DLL has no other,
// and the 64-bit DLL asks for it (KEY_WOW64_32KEY), so that a 64-bit client
// reads what the 32-bit installer and the 32-bit DLL wrote (the
// installation folder, the language) and writes where they read. On 64-bit
// Windows that view of HKEY_LOCAL_MACHINE\SOFTWARE is
// HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node; HKEY_CURRENT_USER\Software is
// one for both views.
namespace platform {
namespace {
constexpr REGSAM kView = KEY_WOW64_32KEY;
}  // namespace

std::optional<std::vector<RegistryValue>> readRegistryKey(HKEY root, const std::string &subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ | kView, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD count = 0, maxName = 0, maxData = 0;
  LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName,
                             &maxData, nullptr, nullptr);
  std::vector<RegistryValue> values;
  std::vector<char> name(maxName + 1);
  std::vector<BYTE> data(maxData + 1);
  for (DWORD index = 0; rc == ERROR_SUCCESS; ++index) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    DWORD dataLen = static_cast<DWORD>(data.size());
    DWORD type = 0;
    rc = RegEnumValueA(key, index, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
    if (rc == ERROR_MORE_DATA) {
      // A value changed since the key was measured: measure again.
      RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                       nullptr, nullptr);
      name.resize(maxName + 1);
      data.resize(maxData + 1);
      --index;
      rc = ERROR_SUCCESS;
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    values.push_back({std::string(name.data(), nameLen), type,
                      std::string(reinterpret_cast<const char *>(data.data()), dataLen)});
  }
  RegCloseKey(key);
  if (rc != ERROR_NO_MORE_ITEMS) return std::nullopt;
  return values;
}

bool writeRegistryValues(HKEY root, const std::string &subKey, const std::vector<RegistryValue> &values) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | kView, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (const RegistryValue &v : values) {
    if (v.data.size() >= MAXDWORD ||
        RegSetValueExA(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE *>(v.data.data()),
                       static_cast<DWORD>(v.data.size())) != ERROR_SUCCESS)
      ok = false;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace platform
