/*
 * Folds Win32 error codes into a few errno values through one stateless switch.
 */
#include <windows.h>

#include <cerrno>

#include "qlcrypt/platform/internal/win32_errors.h"

namespace platform {

int errnoOfSystemError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file merely in use becomes indistinguishable from one with access denied.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    // Even ERROR_SUCCESS lands here, so pass only the code of a failed call.
    default: return EIO;
  }
}

}  // namespace platform
