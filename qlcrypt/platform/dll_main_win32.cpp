#include <windows.h>

// The library's entry point. The run-time's DLL start-up constructs the
// load-time state (platform::LoadHook objects: the token signing lock and
// language, the OpenSSL registrations, the word table) at DLL_PROCESS_ATTACH
// before calling this, and destroys it at DLL_PROCESS_DETACH after it. The
// library starts no threads and keeps nothing per thread, so it asks not to
// be called for thread starts and ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}
