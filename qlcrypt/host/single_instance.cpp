/*
 * Tells whether this process is the first under a name, once the name's length is checked, or
 * releases a handle.
 */
#include "qlcrypt/host/single_instance.h"

#include <cstring>
#include <string>

#include "qlcrypt/platform/internal/instance_claim.h"
#include "qlcrypt/platform/textconv.h"

namespace {

// Windows takes object names of up to MAX_PATH characters.
const size_t kMaxNameChars = 260;

}  // namespace

bool MutexRunning(void *handle, const char *text, bool flag, const char *name) {
  if (!flag) {
    platform::closeInstanceHandle(handle);
    return true;
  }
  if (!name || !*name) return false;
  std::u16string wide;
  // Counts UTF-16 units: 250 two-byte characters give 250, not 500. Unconvertible names count
  // bytes.
  const size_t length = platform::ansiToWide(name, wide) ? wide.size() : std::strlen(name);
  if (length > kMaxNameChars) return false;
  return platform::claimInstance(name, text);
}
