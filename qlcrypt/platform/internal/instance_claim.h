// The single-instance claim under a name (host/single_instance.h).
#pragma once

namespace platform {

// True when this process is the first to claim name: it then keeps the claim,
// and the first 127 bytes of text with it, until it ends (also when it is
// killed). False while another process holds the claim, or when it cannot be
// made.
//
// POSIX: an advisory lock on a file named after the name in the LOCK_DIR
// setting (a name too long for a file name goes by its digest). Windows: a
// named section of 128 bytes backed by the paging file.
bool claimInstance(const char *name, const char *text);

// Closes a handle of the system's that the caller holds (Windows); nothing to
// do on POSIX, where no handle is handed out.
void closeInstanceHandle(void *handle);

}  // namespace platform
