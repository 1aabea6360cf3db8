#include <windows.h>

#include <cstring>

#include "qlcrypt/platform/internal/instance_claim.h"

// A named section of 128 bytes backed by the paging file. The first process
// to create it keeps it open, with the text in it, until it ends; the system
// removes it when its last handle closes, also when the process is killed.
namespace platform {
namespace {

const DWORD kSectionBytes = 128;

}  // namespace

bool claimInstance(const char *name, const char *text) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionBytes, name);
  if (!section) return false;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void *view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kSectionBytes);
  if (existed) {
    // Another instance runs; its text is there to read.
    if (view) UnmapViewOfFile(view);
    CloseHandle(section);
    return false;
  }
  if (view) {
    char *bytes = static_cast<char *>(view);
    std::memset(bytes, 0, kSectionBytes);
    if (text) std::strncpy(bytes, text, kSectionBytes - 1);
    UnmapViewOfFile(view);
  }
  // The handle stays open for the life of the process.
  return true;
}

void closeInstanceHandle(void *handle) {
  if (handle) CloseHandle(static_cast<HANDLE>(handle));
}

}  // namespace platform
