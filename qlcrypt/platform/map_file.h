// Read-only views of whole files, mapped into memory rather than read, so
// that a large input is not copied before it is used.
#pragma once

#include <cstddef>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// The bytes of a mapped file; an empty file maps to no bytes (data null).
struct FileView {
  const unsigned char *data = nullptr;  // the first byte, valid until the view is unmapped
  size_t size = 0;                      // the file's size in bytes
  void *system = nullptr;  // the mapping's own handle, where the system has one
};

// Maps the file at path (a file system name) read-only into view. False,
// with an errno value in *error (ENOENT, EACCES, EISDIR, ...), when it
// cannot be opened or mapped; view is then empty.
QLCRYPT_API bool mapFile(const std::string &path, FileView &view, int *error);
// Releases the view of mapFile; an empty view is left as it is.
QLCRYPT_API void unmapFile(FileView &view);

}  // namespace platform
