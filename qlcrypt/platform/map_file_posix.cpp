#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qlcrypt/platform/map_file.h"

namespace platform {

bool mapFile(const std::string &path, FileView &view, int *error) {
  view = FileView();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  struct stat st {};
  int failure = 0;
  if (::fstat(fd, &st) != 0) {
    failure = errno;
  } else if (S_ISDIR(st.st_mode)) {
    failure = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    failure = ENODEV;  // a pipe or device has no size to map
  } else if (st.st_size > 0) {
    void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      failure = errno;
    } else {
      view.data = static_cast<const unsigned char *>(p);
      view.size = static_cast<size_t>(st.st_size);
    }
  }
  ::close(fd);
  if (failure && error) *error = failure;
  return failure == 0;
}

void unmapFile(FileView &view) {
  if (view.data) ::munmap(const_cast<unsigned char *>(view.data), view.size);
  view = FileView();
}

}  // namespace platform
