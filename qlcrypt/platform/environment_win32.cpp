#include <windows.h>

#include <cstdlib>

#include "qlcrypt/platform/environment.h"

// Names and values in UTF-8, as on Linux: the system keeps them as wide text.
namespace platform {
namespace {

std::wstring wide(const std::string &utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string narrow(const std::wstring &text, UINT codePage) {
  std::string out;
  const int n = static_cast<int>(text.size());
  const int m = WideCharToMultiByte(codePage, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  if (m > 0) {
    out.resize(static_cast<size_t>(m));
    WideCharToMultiByte(codePage, 0, text.data(), n, &out[0], m, nullptr, nullptr);
  }
  return out;
}

// The system's copy, which also holds variables set to an empty value.
std::optional<std::wstring> wideVariable(const std::string &name) {
  const std::wstring key = wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(key.c_str(), &value[0], static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

}  // namespace

std::optional<std::string> environmentVariable(const std::string &name) {
  std::optional<std::wstring> v = wideVariable(name);
  if (!v) return std::nullopt;
  return narrow(*v, CP_UTF8);
}

// As GetEnvironmentVariableA gives it: the wide copy in the ANSI code page,
// so the bytes that SetEnvironmentVariableA was given come back unchanged.
// (Converted here: Wine's GetEnvironmentVariableA counts wide characters.)
std::optional<std::string> environmentBytes(const std::string &name) {
  std::optional<std::wstring> v = wideVariable(name);
  if (!v) return std::nullopt;
  return narrow(*v, CP_ACP);
}

// Both copies: the system's (read above, inherited by child processes) and
// the run-time's (getenv), where an empty value removes the variable.
bool setEnvironmentVariable(const std::string &name, const std::optional<std::string> &value) {
  const std::wstring key = wide(name);
  const std::wstring text = value ? wide(*value) : std::wstring();
  bool ok = _wputenv_s(key.c_str(), text.c_str()) == 0;
  ok = SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr) && ok;
  return ok;
}

}  // namespace platform
