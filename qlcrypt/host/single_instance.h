// The single-instance check of a client program.
#pragma once

#include "qlcrypt/platform/compiler.h"

// With flag true: true when this process is the first to ask under that name
// (it then keeps the claim, and the text, until it ends, also when it is
// killed); false while another process holds it, or when the claim cannot be
// made (also for a name of more than 260 characters, as on Windows). With
// flag false: releases the given handle of the Windows build (on
// Linux no handle is handed out, so there is nothing to release) and returns
// true.
//
// On Linux the claim is an advisory lock on a file named after the name in
// the LOCK_DIR setting; the kernel releases it when the process dies. Names
// are matched exactly; one too long for a file name goes by its digest
// (platform/internal/store_names.h). On Windows the claim is a named section of
// 128 bytes backed by the paging file that holds the text; the system removes
// it with the last process that has it open.
QLCRYPT_API bool MutexRunning(void *handle, const char *text, bool flag, const char *name);
