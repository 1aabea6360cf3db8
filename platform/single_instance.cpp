#include "platform/single_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace {

// The text kept with the claim: at most this many bytes and a zero.
const size_t kTextBytes = 127;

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

void writeText(const std::string &path, const char *text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[kTextBytes + 1] = {};
  if (text) std::strncpy(buf, text, kTextBytes);
  if (::ftruncate(fd, 0) == 0) {
    ssize_t n = ::pwrite(fd, buf, sizeof buf, 0);
    (void)n;
  }
  ::close(fd);
}

}  // namespace

bool MutexRunning(void *handle, const char *text, bool flag, const char *name) {
  (void)handle;
  if (!flag) return true;
  if (!name || !*name) return false;
  std::string dir = platform::setting("LOCK_DIR");
  if (dir.empty() || !platform::makeDirectories(dir)) return false;
  std::string path = platform::joinPath(dir, platform::escapeFileName(name) + ".instance");
  platform::FileLock lock;
  if (!lock.lock(path, platform::FileLock::Mode::Exclusive, false)) return false;
  writeText(path, text);
  std::lock_guard<std::mutex> guard(claimsMutex());
  // A live claim of this name by this process makes the lock above fail; an
  // entry left for the same path is a claim on a file since removed.
  claims().insert_or_assign(path, std::move(lock));
  return true;
}
