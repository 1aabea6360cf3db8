#include "qlcrypt/host/registry.h"

#include <vector>

namespace {

// Value names longer than this stop the enumeration, as on Windows with a
// 256-byte name buffer.
const size_t kMaxNameBytes = 255;
// Data of more than this many bytes do not fit the read buffer.
const size_t kMaxDataBytes = 256;

}  // namespace

bool ReadReg(HKEY root, const std::string &subKey, StringMap &values) {
  auto stored = platform::readRegistryKey(root, subKey);
  if (!stored) return false;
  values.clear();
  for (const platform::RegistryValue &v : *stored) {
    if (v.name.size() > kMaxNameBytes) return false;
    if (v.data.size() > kMaxDataBytes) continue;
    size_t zero = v.data.find('\0');
    values[v.name] = v.data.substr(0, zero);
  }
  return true;
}

bool WriteReg(HKEY root, const std::string &subKey, const StringMap &values) {
  std::vector<platform::RegistryValue> strings;
  strings.reserve(values.size());
  for (const auto &entry : values)
    strings.push_back({entry.first, platform::kRegistryString, entry.second + std::string(1, '\0')});
  return platform::writeRegistryValues(root, subKey, strings);
}
