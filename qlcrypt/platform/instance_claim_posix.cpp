#include "qlcrypt/platform/internal/instance_claim.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/store_names.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"

namespace platform {
namespace {

// The text kept with the claim: at most this many bytes and a zero.
const size_t kTextBytes = 127;
// The lock file of a name: <escaped name>.instance, or .instance in the
// digest-named folder of a long name.
const char kSuffix[] = ".instance";

std::mutex &claimsMutex() {
  static std::mutex m;
  return m;
}

// Claims made by this process. Never destroyed: a claim lasts as long as the
// process, not as long as the library stays loaded.
std::map<std::string, FileLock> &claims() {
  static auto *m = new std::map<std::string, FileLock>();
  return *m;
}

// The claim's text in the lock file: its first bytes, zero-filled to a fixed size.
void writeText(FileLock &lock, const char *text) {
  char buf[kTextBytes + 1] = {};
  if (text) std::strncpy(buf, text, kTextBytes);
  lock.rewrite(std::string_view(buf, sizeof buf));
}

}  // namespace

bool claimInstance(const char *name, const char *text) {
  std::string dir = settingPath("LOCK_DIR");
  if (dir.empty() || !makeDirectories(dir)) return false;
  // A name that does not fit one file name goes by its digest, in a folder
  // that records the name.
  const std::string escaped = escapeFileName(name);
  std::string path = joinPath(dir, escaped + kSuffix);
  std::string longFolder;
  if (escaped.size() + sizeof kSuffix - 1 > kMaxFileNameBytes) {
    longFolder = digestFileName(name);
    if (longFolder.empty()) return false;
    longFolder = joinPath(dir, longFolder);
    if (!makeDirectories(longFolder)) return false;
    path = joinPath(longFolder, kSuffix);
  }
  FileLock lock;
  if (!lock.lock(path, FileLock::Mode::Exclusive, false)) return false;
  if (!longFolder.empty() && !replaceFileAtomically(joinPath(longFolder, kRealNameFile), name)) return false;
  writeText(lock, text);
  std::lock_guard<std::mutex> guard(claimsMutex());
  // A live claim of this name by this process makes the lock above fail; an
  // entry left for the same path is a claim on a file since removed.
  claims().insert_or_assign(path, std::move(lock));
  return true;
}

void closeInstanceHandle(void *) {}

}  // namespace platform
