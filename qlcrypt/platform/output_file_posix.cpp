#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/temporary_file.h"
#include "qlcrypt/platform/internal/write_step.h"
#include "qlcrypt/platform/output_file.h"

namespace platform {
namespace {

std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameIn(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path that symbolic links at path lead to (path itself when it is none);
// st holds what is there, or is cleared when nothing is. False with errno
// set when the links cannot be followed or the path cannot be looked at.
bool followLinks(std::string &path, struct stat &st, bool &exists) {
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      exists = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return true;
    }
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return false;
    std::string to(buf.data(), static_cast<size_t>(n));
    path = !to.empty() && to[0] == '/' ? to : joinPath(folderOf(path), to);
  }
  errno = ELOOP;
  return false;
}

// The write-fault hook's answer, failing as the system would.
bool allowed(WriteStep step, const std::string &path, size_t offset = 0, size_t *length = nullptr) {
  if (writeStepAllowed(step, path, offset, length)) return true;
  errno = EIO;
  return false;
}

}  // namespace

struct OutputFile::State {
  std::string target;
  HeldTemporary temp;
  int fd = -1;  // the device's, when direct
  bool direct = false;
  bool replacing = false;
  bool done = false;
  size_t written = 0;

  ~State() {
    if (fd >= 0) ::close(fd);
  }
  int handle() const { return direct ? fd : static_cast<int>(temp.handle()); }
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

bool OutputFile::open(const std::string &path, bool ownerOnly, int *error) {
  auto s = std::make_unique<State>();
  auto fail = [error](int e) {
    if (error) *error = e ? e : EIO;
    return false;
  };
  struct stat st;
  bool exists = false;
  s->target = path;
  if (!followLinks(s->target, st, exists)) return fail(errno);
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO, a terminal: written as it is.
    if (!allowed(WriteStep::Create, s->target)) return fail(EIO);
    s->fd = ::open(s->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (s->fd < 0) return fail(errno);
    s->direct = true;
    state_ = std::move(s);
    return true;
  }
  // A file the process may not write is not replaced behind its back.
  if (exists && ::access(s->target.c_str(), W_OK) != 0) return fail(errno);
  removeStaleTemporaries(folderOf(s->target), nameIn(s->target));
  if (!allowed(WriteStep::Create, s->target)) return fail(EIO);
  errno = 0;
  if (!s->temp.create(s->target, ownerOnly)) return fail(errno);
  const int fd = s->handle();
  if (exists) {
    // The owner first: a change of owner drops the set-id bits that the
    // mode then puts back. Who may not give the file away keeps it.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) errno = 0;
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
    s->replacing = true;
  } else if (!ownerOnly) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
  }
  state_ = std::move(s);
  return true;
}

bool OutputFile::write(const void *data, size_t size, int *error) {
  auto fail = [error](int e) {
    if (error) *error = e ? e : EIO;
    return false;
  };
  if (!state_ || state_->done) return fail(EBADF);
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    size_t chunk = size;
    if (!allowed(WriteStep::Data, state_->target, state_->written, &chunk)) return fail(EIO);
    ssize_t w = ::write(state_->handle(), p, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += w;
    size -= static_cast<size_t>(w);
    state_->written += static_cast<size_t>(w);
  }
  return true;
}

bool OutputFile::commit(int *error) {
  auto fail = [error](int e) {
    if (error) *error = e ? e : EIO;
    return false;
  };
  if (!state_ || state_->done) return fail(EBADF);
  State &s = *state_;
  s.done = true;
  if (s.direct) {
    int fd = s.fd;
    s.fd = -1;
    return ::close(fd) == 0 || fail(errno);
  }
  if (!allowed(WriteStep::Sync, s.target) || ::fsync(s.handle()) != 0) return fail(errno);
  if (!allowed(WriteStep::Rename, s.target) || !s.temp.moveTo(s.target, true)) return fail(errno);
  // The folder's entry goes to disk too; the file is in place already.
  if (writeStepAllowed(WriteStep::SyncFolder, s.target)) {
    int dfd = ::open(folderOf(s.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return true;
}

bool OutputFile::direct() const { return state_ && state_->direct; }
bool OutputFile::replacing() const { return state_ && state_->replacing; }

}  // namespace platform
