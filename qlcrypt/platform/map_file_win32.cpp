#include <windows.h>

#include <cerrno>

#include "qlcrypt/platform/internal/win32_errors.h"
#include "qlcrypt/platform/internal/win32_names.h"
#include "qlcrypt/platform/map_file.h"

namespace platform {

bool mapFile(const std::string &path, FileView &view, int *error) {
  view = FileView();
  DWORD attributes = GetFileAttributesW(wideName(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (error) *error = EISDIR;
    return false;
  }
  HANDLE file = CreateFileW(wideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) *error = errnoOfSystemError(GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  int failure = 0;
  if (!GetFileSizeEx(file, &size)) {
    failure = errnoOfSystemError(GetLastError());
  } else if (static_cast<unsigned long long>(size.QuadPart) > static_cast<size_t>(-1)) {
    failure = EFBIG;
  } else if (size.QuadPart > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void *p = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (!p) {
      failure = errnoOfSystemError(GetLastError());
      if (mapping) CloseHandle(mapping);
    } else {
      view.data = static_cast<const unsigned char *>(p);
      view.size = static_cast<size_t>(size.QuadPart);
      view.system = mapping;
    }
  }
  CloseHandle(file);
  if (failure && error) *error = failure;
  return failure == 0;
}

void unmapFile(FileView &view) {
  if (view.data) UnmapViewOfFile(view.data);
  if (view.system) CloseHandle(static_cast<HANDLE>(view.system));
  view = FileView();
}

}  // namespace platform
