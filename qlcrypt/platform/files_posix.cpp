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

#include "qlcrypt/platform/internal/temporary_file.h"
#include "qlcrypt/platform/internal/write_step.h"

namespace platform {
namespace {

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

namespace {

std::string nameOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same file under path as the one open as fd.
bool isOpenAs(int fd, const std::string &path) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The folder's entry of a file moved into place goes to disk as well. The file
// is in place already: a folder that cannot be flushed changes nothing that
// the caller could act on.
void syncFolderOf(const std::string &path) {
  if (!writeStepAllowed(WriteStep::SyncFolder, path)) return;
  int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The temporary beside path with content written and flushed, held.
bool writeTemporary(HeldTemporary &temp, const std::string &path, std::string_view content, bool ownerOnly) {
  removeStaleTemporaries(parentOf(path), nameOf(path));
  if (!writeStepAllowed(WriteStep::Create, path) || !temp.create(path, ownerOnly)) return false;
  const int fd = static_cast<int>(temp.handle());
  if (!ownerOnly) {
    // Keep the mode of the file being replaced; a new file gets 0644 less the umask.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      ::fchmod(fd, st.st_mode & 07777);
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0644 & ~mask);
    }
  }
  return writeAll(fd, path, content.data(), content.size()) && writeStepAllowed(WriteStep::Sync, path) &&
         ::fsync(fd) == 0;
}

}  // namespace

// The lock is taken after the creation: a clean-up that removed the file in
// between is seen by its name no longer naming the open file, and another
// name is tried.
bool HeldTemporary::create(const std::string &target, bool) {
  close();
  const std::string tmpl = joinPath(parentOf(target), temporaryPrefix(nameOf(target)) + "XXXXXX");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp makes the file with mode 0600.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isOpenAs(fd, name.data())) {
      handle_ = fd;
      path_ = name.data();
      moved_ = false;
      return true;
    }
    ::close(fd);  // a clean-up holds or has removed it
  }
  return false;
}

bool HeldTemporary::moveTo(const std::string &target, bool replace) {
  if (handle_ < 0 || moved_) return false;
  if (replace) {
    moved_ = ::rename(path_.c_str(), target.c_str()) == 0;
    return moved_;
  }
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    moved_ = true;
    return true;
  }
  // A file system without the exclusive rename: a link fails just as well
  // when target exists.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (::link(path_.c_str(), target.c_str()) != 0) return false;
  ::unlink(path_.c_str());
  moved_ = true;
  return true;
}

void HeldTemporary::abandon() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  path_.clear();
}

void HeldTemporary::close() {
  if (handle_ < 0) return;
  if (!moved_) ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  path_.clear();
}

HeldTemporary::~HeldTemporary() { close(); }

// A file still locked is held by its writer; one locked here is checked to
// be still the file of that name (not one moved into place meanwhile).
bool removeUnlessHeld(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool removed =
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && isOpenAs(fd, path) && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

namespace {

// A private file is created whole beside path, then moved there without
// replacing anything, so that path is missing or complete whenever the
// writer stops.
bool writeThroughTemporary(const std::string &path, std::string_view content, bool replace) {
  HeldTemporary temp;
  if (!writeTemporary(temp, path, content, !replace) || !writeStepAllowed(WriteStep::Rename, path) ||
      !temp.moveTo(path, replace))
    return false;
  syncFolderOf(path);
  return true;
}

}  // namespace

bool replaceFileAtomically(const std::string &path, std::string_view content) {
  return writeThroughTemporary(path, content, true);
}

bool createPrivateFile(const std::string &path, std::string_view content) {
  return writeThroughTemporary(path, content, false);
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

bool makePrivateDirectories(const std::string &path, int *error) {
  int failure = path.empty() ? ENOENT : 0;
  for (size_t i = 1; !failure && i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) failure = errno;
  }
  if (!failure && !isDirectory(path)) failure = ENOTDIR;
  if (failure && error) *error = failure;
  return !failure;
}

bool removeFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool createFileIfMissing(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd >= 0 && ::close(fd) == 0;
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
