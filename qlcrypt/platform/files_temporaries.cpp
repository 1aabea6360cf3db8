// The system-independent part of the temporaries (internal/temporary_file.h).
#include <cstdint>
#include <cstdio>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/temporary_file.h"

namespace platform {
namespace {

constexpr char kTempPrefix[] = ".~tmp";
constexpr size_t kRandomPart = 6;

// Windows names differ in case only as the same file: fold ASCII case there.
char foldCase(char c) {
#if defined(_WIN32)
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
#else
  return c;
#endif
}

}  // namespace

std::string temporaryPrefix(const std::string &targetName) {
  // FNV-1a over the name.
  std::uint32_t hash = 2166136261u;
  for (char c : targetName) {
    hash ^= static_cast<unsigned char>(foldCase(c));
    hash *= 16777619u;
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
  return kTempPrefix + std::string(digits);
}

bool isEarlierTemporaryName(const std::string &name, const std::string &targetName) {
  const size_t fresh = sizeof kTempPrefix - 1;
  const std::string legacy = targetName + ".tmp";
  return (name.size() == fresh + kRandomPart && name.compare(0, fresh, kTempPrefix) == 0) ||
         (name.size() == legacy.size() + kRandomPart && name.compare(0, legacy.size(), legacy) == 0);
}

void removeStaleTemporaries(const std::string &folder, const std::string &target) {
  const std::string prefix = temporaryPrefix(target);
  for (const std::string &n : listDirectory(folder)) {
    const bool own = n.size() == prefix.size() + kRandomPart && n.compare(0, prefix.size(), prefix) == 0;
    if (own || isEarlierTemporaryName(n, target)) removeUnlessHeld(joinPath(folder, n));
  }
}

}  // namespace platform
