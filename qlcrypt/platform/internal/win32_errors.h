// Internal to the Win32 bodies of the seam: system error codes as the errno
// values that the seam reports on every system.
#pragma once

namespace platform {

// ENOENT, EACCES, ENOSPC, ENOMEM, EEXIST ... for a GetLastError() code; EIO
// for the others.
int errnoOfSystemError(unsigned long error);

}  // namespace platform
