#include <windows.h>

#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/internal/user_folders.h"
#include "qlcrypt/platform/internal/win32_names.h"

namespace platform {

// %APPDATA% (roaming) for settings, %LOCALAPPDATA% for the rest; the
// temporary folder when the profile gives neither.
std::string userFolder(UserFolder kind, const std::string &tail) {
  std::string base = environmentVariable(kind == UserFolder::Config ? "APPDATA" : "LOCALAPPDATA")
                         .value_or(std::string());
  if (base.empty()) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    base = n > 0 && n <= MAX_PATH ? utf8Name(std::wstring(temp, n)) : std::string("C:/");
  }
  for (char &c : base)
    if (c == '\\') c = '/';
  if (base.back() != '/') base += '/';
  return base + tail;
}

}  // namespace platform
