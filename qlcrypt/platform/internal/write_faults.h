// Test seam of the file writes. The writers of this seam (atomic replace,
// private-file creation, the log's append), on both systems, ask a hook before
// each step of a write, so that the stores' fault tests can make a chosen step
// fail, or end the process there, without touching the system
// (testsupport/write_faults.h). No hook is set in normal use, and then every
// step goes ahead. Set it before writes start. Not for clients: the header is
// not installed, the setter is exported for the tests only.
#pragma once

#include <cstddef>

#include "qlcrypt/platform/compiler.h"

namespace platform {

enum class WriteStep {
  Create,      // the file (or the temporary file beside it) is opened
  Data,        // bytes go out
  Sync,        // the data are flushed to disk
  Rename,      // the temporary file replaces the file
  SyncFolder,  // the folder's entry is flushed (the file is replaced already;
               // POSIX only: the Windows move is written through)
};

// Called before a step on the file at path. For Data, *length holds the
// bytes about to be written at offset and may be lowered (not to 0); length
// is null for the other steps. False makes the step fail as a system error
// would.
using WriteFaultHook = bool (*)(WriteStep step, const char *path, size_t offset, size_t *length);

QLCRYPT_API void setWriteFaultHook(WriteFaultHook hook);

}  // namespace platform
