// Work for the end of the calling thread, and objects owned by a thread.
//
// A thread_local object with a destructor is not safe in a DLL built by
// mingw-w64 for 64-bit Windows: its destructor runs after the thread's
// emulated TLS may have been freed, and the heap is corrupted. Objects that a
// thread owns are made with threadOwned<T>() instead, and released through
// atThreadExit: Windows runs it from a fiber-local slot's callback (FlsAlloc)
// when the thread ends, POSIX from a thread_local guard (native TLS). A module
// that uses either stays loaded until the process ends (keepModuleLoaded).
#pragma once

#include "qlcrypt/platform/compiler.h"

namespace platform {

// Runs fn(arg) when the calling thread ends, after the ones registered
// before it on that thread, in the reverse order of registration.
QLCRYPT_API void atThreadExit(void (*fn)(void *), void *arg);

// The calling thread's T, made on its first use (value-initialised) and
// destroyed when the thread ends.
template <typename T>
T &threadOwned() {
  thread_local T *mine = nullptr;
  if (!mine) {
    mine = new T();
    atThreadExit([](void *p) { delete static_cast<T *>(p); }, mine);
  }
  return *mine;
}

}  // namespace platform
