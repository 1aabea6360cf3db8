#include "qlcrypt/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "qlcrypt/platform/internal/write_step.h"

namespace platform {
namespace {

constexpr char kTempPrefix[] = ".~tmp";

bool writeAll(int fd, const std::string &path, const char *p, size_t n) {
  size_t done = 0;
  while (n > 0) {
    size_t chunk = n;
    if (!writeStepAllowed(WriteStep::Data, path, done, &chunk)) return false;
    ssize_t w = ::write(fd, p, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    done += static_cast<size_t>(w);
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string parentOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool readWholeFile(const std::string &path, std::string &out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

bool replaceFileAtomically(const std::string &path, std::string_view content) {
  const std::string &target = path;
  std::string dir = parentOf(target);
  std::string tmpl = joinPath(dir, std::string(kTempPrefix) + "XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!writeStepAllowed(WriteStep::Create, target)) return false;
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Keep the mode of the file being replaced; a new file gets 0644 less the umask.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
  }
  bool ok = writeAll(fd, target, content.data(), content.size()) &&
            writeStepAllowed(WriteStep::Sync, target) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = writeStepAllowed(WriteStep::Rename, target) && ::rename(name.data(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(name.data());
    return false;
  }
  // The file is replaced already: a folder that cannot be flushed changes
  // nothing that the caller could act on.
  if (!writeStepAllowed(WriteStep::SyncFolder, target)) return true;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool createPrivateFile(const std::string &path, std::string_view content) {
  if (!writeStepAllowed(WriteStep::Create, path)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, path, content.data(), content.size()) &&
            writeStepAllowed(WriteStep::Sync, path) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool fileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectories(const std::string &path) {
  const std::string &p = path;
  if (p.empty()) return false;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return isDirectory(p);
}

bool removeFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool createFileIfMissing(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd >= 0 && ::close(fd) == 0;
}

void removeStaleTemporaries(const std::string &folder, const std::string &target) {
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string legacy = target + ".tmp";
  const size_t fresh = sizeof kTempPrefix - 1;
  std::vector<std::string> stale;
  while (dirent *e = ::readdir(dir)) {
    std::string n = e->d_name;
    if ((n.size() == fresh + 6 && n.compare(0, fresh, kTempPrefix) == 0) ||
        (n.size() == legacy.size() + 6 && n.compare(0, legacy.size(), legacy) == 0))
      stale.push_back(n);
  }
  ::closedir(dir);
  for (const std::string &n : stale) ::unlink(joinPath(folder, n).c_str());
}

bool removeTree(const std::string &path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec && !fileExists(path);
}

std::vector<std::string> listDirectory(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (dirent *e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  return names;
}

bool makeOwnerOnly(const std::string &path) {
  std::string p = path;
  return ::chmod(p.c_str(), isDirectory(p) ? 0700 : 0600) == 0;
}

bool isOwnerOnly(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

bool appendUnderLock(const std::string &path, std::string_view bytes, long emptyAbove) {
  if (!writeStepAllowed(WriteStep::Create, path)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The size check, the emptying and the write happen under one lock.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  off_t size = 0;
  bool ok = true;
  if (::fstat(fd, &st) != 0 || st.st_size > emptyAbove)
    ok = ::ftruncate(fd, 0) == 0;
  else
    size = st.st_size;
  // Bytes that do not go out whole (disk full, file size limit) are taken
  // back, so that the file never ends in part of them.
  if (ok && !writeAll(fd, path, bytes.data(), bytes.size())) {
    if (::ftruncate(fd, size) != 0) errno = 0;  // nothing more to try
    ok = false;
  }
  ::close(fd);
  return ok;
}

}  // namespace platform
