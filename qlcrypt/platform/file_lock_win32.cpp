#include <windows.h>

#include "qlcrypt/platform/file_lock.h"
#include "qlcrypt/platform/internal/win32_names.h"

// LockFileEx on the whole file: locks of separate handles exclude each other,
// also within one process, and the system drops them when the process ends.
namespace platform {

bool FileLock::lock(const std::string &path, Mode mode, bool wait) {
  unlock();
  HANDLE h = CreateFileW(wideName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD flags = (mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  OVERLAPPED at{};
  if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) {
    CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void FileLock::unlock() {
  if (handle_ == kNone) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(h);
  handle_ = kNone;
}

// The handle's lock covers the whole file, so writing through it is allowed.
bool FileLock::rewrite(std::string_view bytes) {
  if (handle_ == kNone || bytes.size() > MAXDWORD) return false;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER zero{};
  DWORD written = 0;
  return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h) &&
         WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace platform
