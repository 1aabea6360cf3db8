// A program's output file, written in pieces and put in place whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// An output file at a file-system name (platform/paths.h). A regular file
// (new, or one that is there) is written in a temporary file beside it and
// moved over it at commit(), so that until then the file keeps its old content, and a failure or an abandoned write leaves it as it was
// (the temporary goes). A file that is there keeps its mode (POSIX; its
// owner and group where the process may set them) or its access list
// (Windows). A new file is readable by its owner only (ownerOnly: for
// secrets) or gets the mode a new file gets (0666 less the umask; Windows:
// the folder's inherited access). A symbolic link is followed: the file it
// leads to is written and the link stays a link. Anything else that is
// there and takes writes (a device such as /dev/null, a FIFO, a terminal)
// is written as it is, its mode left alone, and commit() only closes it.
class QLCRYPT_API OutputFile {
 public:
  OutputFile();
  // Abandons a write that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Starts the write. False, with an errno value in *error (EACCES, ENOENT,
  // EISDIR, ELOOP, ...), when path cannot be written: a file there that the
  // process may not write, or a folder that takes no new file (the temporary).
  bool open(const std::string &path, bool ownerOnly, int *error);
  // Appends bytes; false with an errno value (ENOSPC, EFBIG, EIO, ...).
  bool write(const void *data, size_t size, int *error);
  // Flushes the bytes to disk and puts the file in place (or closes the
  // device). False with an errno value; the old file is then untouched.
  bool commit(int *error);
  // True when the file is written as it is (a device, a FIFO, a terminal)
  // rather than replaced.
  bool direct() const;
  // True when a regular file that was there is being replaced.
  bool replacing() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
