#include "host/single_instance.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/internal/store_names.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/textconv.h"

namespace {

// The text kept with the claim: at most this many bytes and a zero.
const size_t kTextBytes = 127;
// The lock file of a name: <escaped name>.instance, or .instance in the
// digest-named folder of a long name.
const char kSuffix[] = ".instance";
const size_t kMaxNameChars = 260;

std::mutex &claimsMutex() {
  static std::mutex m;
  return m;
}

// Claims made by this process. Never destroyed: a claim lasts as long as the
// process, not as long as the library stays loaded.
std::map<std::string, platform::FileLock> &claims() {
  static auto *m = new std::map<std::string, platform::FileLock>();
  return *m;
}

// The claim's text in the lock file: its first bytes, zero-filled to a fixed size.
void writeText(platform::FileLock &lock, const char *text) {
  char buf[kTextBytes + 1] = {};
  if (text) std::strncpy(buf, text, kTextBytes);
  lock.rewrite(std::string_view(buf, sizeof buf));
}

}  // namespace

bool MutexRunning(void *handle, const char *text, bool flag, const char *name) {
  (void)handle;
  if (!flag) return true;
  if (!name || !*name) return false;
  // Windows takes object names of up to MAX_PATH characters.
  std::u16string wide;
  const size_t length = platform::ansiToWide(name, wide) ? wide.size() : std::strlen(name);
  if (length > kMaxNameChars) return false;
  std::string dir = platform::settingPath("LOCK_DIR");
  if (dir.empty() || !platform::makeDirectories(dir)) return false;
  // A name that does not fit one file name goes by its digest, in a folder
  // that records the name.
  const std::string escaped = platform::escapeFileName(name);
  std::string path = platform::joinPath(dir, escaped + kSuffix);
  std::string longFolder;
  if (escaped.size() + sizeof kSuffix - 1 > platform::kMaxFileNameBytes) {
    longFolder = platform::digestFileName(name);
    if (longFolder.empty()) return false;
    longFolder = platform::joinPath(dir, longFolder);
    if (!platform::makeDirectories(longFolder)) return false;
    path = platform::joinPath(longFolder, kSuffix);
  }
  platform::FileLock lock;
  if (!lock.lock(path, platform::FileLock::Mode::Exclusive, false)) return false;
  if (!longFolder.empty() &&
      !platform::replaceFileAtomically(platform::joinPath(longFolder, platform::kRealNameFile), name))
    return false;
  writeText(lock, text);
  std::lock_guard<std::mutex> guard(claimsMutex());
  // A live claim of this name by this process makes the lock above fail; an
  // entry left for the same path is a claim on a file since removed.
  claims().insert_or_assign(path, std::move(lock));
  return true;
}
