#include <windows.h>

#include <string>

#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/internal/win32_names.h"

namespace platform {
namespace {

std::string lastErrorText() {
  const DWORD code = GetLastError();
  char buf[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                           buf, sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ')) --n;
  std::string text(buf, n);
  return text.empty() ? "error " + std::to_string(code) : text + " (" + std::to_string(code) + ")";
}

}  // namespace

ModuleHandle loadModule(const std::string &path, std::string *error) {
  HMODULE h = LoadLibraryW(wideName(path).c_str());
  if (!h && error) *error = lastErrorText();
  return reinterpret_cast<ModuleHandle>(h);
}

void freeModule(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

void *procByName(ModuleHandle module, const char *name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void *procByOrdinal(ModuleHandle module, unsigned ordinal) {
  // An ordinal travels in the low word of the name argument.
  if (!module || ordinal == 0 || ordinal > 0xFFFF) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)));
}

std::map<unsigned, std::string> namedExports(ModuleHandle module) {
  std::map<unsigned, std::string> names;
  if (!module) return names;
  const auto *base = static_cast<const unsigned char *>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return names;
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return names;
  const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0 || dir.Size == 0) return names;
  const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
  const auto *nameRvas = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
  const auto *indexes = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names[exports->Base + indexes[i]] = reinterpret_cast<const char *>(base + nameRvas[i]);
  return names;
}

std::string moduleFileOf(const void *address) {
  HMODULE h = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &h))
    return std::string();
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(h, &name[0], static_cast<DWORD>(name.size()));
    if (n == 0) return std::string();
    if (n < name.size()) {
      name.resize(n);
      return utf8Name(name);
    }
    name.resize(name.size() * 2);
  }
}

std::string moduleFileVersion(const std::string &file) {
  const std::wstring name = wideName(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
  if (size == 0) return std::string();
  std::string data(size, '\0');
  VS_FIXEDFILEINFO *info = nullptr;
  UINT len = 0;
  if (!GetFileVersionInfoW(name.c_str(), 0, size, &data[0]) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&info), &len) || !info || len < sizeof *info)
    return std::string();
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS));
}

void keepModuleLoaded(const void *address) {
  HMODULE h = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     static_cast<LPCWSTR>(address), &h);
}

}  // namespace platform
