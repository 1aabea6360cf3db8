// The registry store's values file: any bytes stored as a key's values file
// read through ReadReg as a client reads the key; what it reads respects
// the read buffer's bounds and writes back through WriteReg to read the same.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fuzz/fuzz_check.h"
#include "qlcrypt/host/registry.h"

namespace {

const char kKey[] = "SOFTWARE\\Fuzz";

// The values file of the key, found once by writing one value.
const std::string &valuesFile() {
  static const std::string path = [] {
    const std::string root = fuzz::scratchDir() + "/registry";
    setenv("QLCRYPT_REGISTRY_DIR", root.c_str(), 1);
    if (!WriteReg(HKEY_CURRENT_USER, kKey, StringMap{{"a", "1"}})) std::abort();
    std::string found;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file() && e.file_size() > 0) found = e.path().string();
    if (found.empty()) std::abort();
    return found;
  }();
  return path;
}

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  {
    std::ofstream f(valuesFile(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!f) std::abort();
  }
  StringMap values;
  if (!ReadReg(HKEY_CURRENT_USER, kKey, values)) return 0;
  std::set<std::string> folded;
  for (const auto &v : values) {
    FUZZ_CHECK(v.first.size() <= 255);
    FUZZ_CHECK(v.second.size() <= 256 && v.second.find('\0') == std::string::npos);
    folded.insert(lower(v.first));
  }
  FUZZ_CHECK(WriteReg(HKEY_CURRENT_USER, kKey, values));
  StringMap again;
  FUZZ_CHECK(ReadReg(HKEY_CURRENT_USER, kKey, again));
  // Names that meet without regard to case share one value; others read
  // back, unless the text and its zero byte no longer fit the read buffer
  // (a stored value of 256 bytes without a zero reads as 256 bytes).
  if (folded.size() == values.size())
    for (const auto &v : values)
      if (v.second.size() < 256) FUZZ_CHECK(again.count(v.first) && again[v.first] == v.second);
  return 0;
}
