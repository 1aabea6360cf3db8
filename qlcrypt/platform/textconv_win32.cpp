#include <windows.h>

#include <cstdlib>
#include <new>

#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/textconv.h"
#include "qlcrypt/platform/internal/win32_names.h"

namespace platform {
namespace {

// MultiByteToWideChar and WideCharToMultiByte take int counts.
constexpr size_t kMaxChunk = 0x7fff0000u;

bool codePageUsable(unsigned codePage) { return codePage != 0 && IsValidCodePage(codePage); }

bool toWide(unsigned codePage, DWORD flags, std::string_view in, std::u16string &out) {
  out.clear();
  if (!codePageUsable(codePage)) return false;
  if (in.empty()) return true;
  if (in.size() > kMaxChunk) return false;
  const int n = MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()),
                      reinterpret_cast<wchar_t *>(&out[0]), n);
  return true;
}

}  // namespace

std::string codePageName(unsigned codePage) {
  if (codePage == 0) return std::string();
  return "CP" + std::to_string(codePage);
}

// The process's ANSI code page (GetACP), unless the CODEPAGE setting is given
// in the environment: the tests of both systems choose the code page alike.
unsigned ansiCodePage() {
  if (!environmentVariable("QLCRYPT_CODEPAGE")) return GetACP();
  auto cp = settingInt("CODEPAGE");
  if (!cp || *cp <= 0 || *cp > 65535) return 0;
  return static_cast<unsigned>(*cp);
}

bool multiByteToWide(unsigned codePage, std::string_view in, std::u16string &out) {
  return toWide(codePage, 0, in, out);
}

bool multiByteToBstr(unsigned codePage, std::string_view in, BSTR &out) {
  out = nullptr;
  if (!codePageUsable(codePage)) return false;
  if (in.empty()) return true;
  if (in.size() > kMaxChunk) return false;
  const int n = MultiByteToWideChar(codePage, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out = SysAllocStringLen(nullptr, static_cast<unsigned>(n));
  if (!out) throw std::bad_alloc();
  MultiByteToWideChar(codePage, 0, in.data(), static_cast<int>(in.size()), reinterpret_cast<wchar_t *>(out), n);
  return true;
}

bool multiByteToWideExact(unsigned codePage, std::string_view in, std::u16string &out) {
  if (toWide(codePage, MB_ERR_INVALID_CHARS, in, out)) return true;
  out.clear();
  return false;
}

bool wideToMultiByte(unsigned codePage, std::u16string_view in, std::string &out) {
  out.clear();
  if (!codePageUsable(codePage)) return false;
  if (in.empty()) return true;
  if (in.size() > kMaxChunk / 4) return false;
  const auto *w = reinterpret_cast<const wchar_t *>(in.data());
  // UTF-8 and UTF-7 take no default character.
  const bool noDefault = codePage == CP_UTF8 || codePage == CP_UTF7;
  const int n = WideCharToMultiByte(codePage, 0, w, static_cast<int>(in.size()), nullptr, 0,
                                    noDefault ? nullptr : "?", nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(codePage, 0, w, static_cast<int>(in.size()), &out[0], n,
                      noDefault ? nullptr : "?", nullptr);
  return true;
}

std::wstring wideName(const std::string &name) {
  std::wstring out;
  if (name.empty() || name.size() > kMaxChunk) return out;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                    nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), &out[0], n);
  for (wchar_t &c : out)
    if (c == L'/') c = L'\\';
  return out;
}

std::string utf8Name(const std::wstring &name) {
  std::string out;
  if (name.empty() || name.size() > kMaxChunk / 4) return out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &out[0], n, nullptr, nullptr);
  for (char &c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace platform
