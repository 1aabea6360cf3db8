#include "qlcrypt/platform/bstr.h"
#include "qlcrypt/platform/internal/bstr_resize.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

BSTR SysAllocStringLen(const OLECHAR *s, unsigned int len) {
  if (len > (UINT32_MAX - 8) / 2) return nullptr;
  size_t bytes = static_cast<size_t>(len) * 2;
  auto *block = static_cast<unsigned char *>(std::malloc(4 + bytes + 2));
  if (!block) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, 4);
  if (s)
    std::memcpy(block + 4, s, bytes);
  else
    std::memset(block + 4, 0, bytes);
  std::memset(block + 4 + bytes, 0, 2);
  return reinterpret_cast<BSTR>(block + 4);
}

BSTR SysAllocString(const OLECHAR *s) {
  if (!s) return nullptr;
  unsigned n = 0;
  while (s[n]) ++n;
  return SysAllocStringLen(s, n);
}

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<unsigned char *>(s) - 4);
}

unsigned int SysStringLen(BSTR s) {
  if (!s) return 0;
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char *>(s) - 4, 4);
  return prefix / 2;
}

BSTR shrinkString(BSTR s, unsigned int len) {
  if (!s || len > SysStringLen(s)) return nullptr;
  size_t bytes = static_cast<size_t>(len) * 2;
  auto *block = static_cast<unsigned char *>(std::realloc(reinterpret_cast<unsigned char *>(s) - 4, 4 + bytes + 2));
  if (!block) return nullptr;
  uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, 4);
  std::memset(block + 4 + bytes, 0, 2);
  return reinterpret_cast<BSTR>(block + 4);
}

}  // namespace platform
