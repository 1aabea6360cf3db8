#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/win32_names.h"
#include "qlcrypt/platform/internal/write_step.h"

namespace platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle openFile(const std::string &path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  HANDLE h = CreateFileW(wideName(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, flags, nullptr);
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool writeAll(HANDLE h, const std::string &path, const char *p, size_t n) {
  size_t done = 0;
  while (n > 0) {
    size_t chunk = n > 0x40000000u ? 0x40000000u : n;
    if (!writeStepAllowed(WriteStep::Data, path, done, &chunk)) return false;
    DWORD written = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) return false;
    p += written;
    done += written;
    n -= written;
  }
  return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

constexpr char kTempPrefix[] = ".~tmp";

// The folder part of a path with its final separator; empty for a bare name.
std::string parentOf(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Six characters for a temporary name, different for each call.
std::string randomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static LONG counter = 0;
  unsigned long long v = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                         (static_cast<unsigned long long>(GetTickCount()) << 12) ^
                         static_cast<unsigned long long>(InterlockedIncrement(&counter)) * 2654435761ull;
  std::string out;
  for (int i = 0; i < 6; ++i, v /= 36) out += kChars[v % 36];
  return out;
}

}  // namespace

bool readWholeFile(const std::string &path, std::string &out) {
  out.clear();
  Handle h = openFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!h) return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0 && static_cast<unsigned long long>(size.QuadPart) < out.max_size())
    out.reserve(static_cast<size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      out.clear();
      return false;
    }
    if (got == 0) return true;
    out.append(buf, got);
  }
}

// A temporary file in the same folder, written and flushed, then moved over
// the target with write-through, so the target holds the old or the new bytes.
bool replaceFileAtomically(const std::string &path, std::string_view content) {
  const std::string folder = parentOf(path);
  if (!writeStepAllowed(WriteStep::Create, path)) return false;
  Handle h;
  std::string temp;
  for (unsigned attempt = 0; !h && attempt < 100; ++attempt) {
    temp = folder + kTempPrefix + randomSuffix();
    h = openFile(temp, GENERIC_WRITE, CREATE_NEW);
    if (!h && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!h) return false;
  bool ok = writeAll(h.get(), path, content.data(), content.size()) && writeStepAllowed(WriteStep::Sync, path) &&
            FlushFileBuffers(h.get());
  h.reset();
  if (ok)
    ok = writeStepAllowed(WriteStep::Rename, path) &&
         MoveFileExW(wideName(temp).c_str(), wideName(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(wideName(temp).c_str());
  return ok;
}

// The owner-only access list is set while the file is still empty.
bool createPrivateFile(const std::string &path, std::string_view content) {
  if (!writeStepAllowed(WriteStep::Create, path)) return false;
  Handle h = openFile(path, GENERIC_WRITE, CREATE_NEW);
  if (!h) return false;
  const bool ok = makeOwnerOnly(path) && writeAll(h.get(), path, content.data(), content.size()) &&
                  writeStepAllowed(WriteStep::Sync, path) && FlushFileBuffers(h.get());
  h.reset();
  if (!ok) DeleteFileW(wideName(path).c_str());
  return ok;
}

bool fileExists(const std::string &path) {
  const std::wstring wide = wideName(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string &path) {
  const std::wstring wide = wideName(path);
  if (wide.empty()) return false;
  DWORD a = GetFileAttributesW(wide.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeDirectories(const std::string &path) {
  const std::string &p = path;
  if (p.empty()) return false;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || isSeparator(p[i])) {
      std::string part = p.substr(0, i);
      if (part.empty() || part.back() == ':' || isSeparator(part.back()) || isDirectory(part)) continue;
      if (!CreateDirectoryW(wideName(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    }
  }
  return isDirectory(p);
}

bool removeFile(const std::string &path) { return DeleteFileW(wideName(path).c_str()) != 0; }

bool createFileIfMissing(const std::string &path) {
  return openFile(path, GENERIC_WRITE, OPEN_ALWAYS) != nullptr;
}

void removeStaleTemporaries(const std::string &folder, const std::string &target) {
  const std::string legacy = target + ".tmp";
  const size_t fresh = sizeof kTempPrefix - 1;
  for (const std::string &n : listDirectory(folder)) {
    if ((n.size() == fresh + 6 && n.compare(0, fresh, kTempPrefix) == 0) ||
        (n.size() == legacy.size() + 6 && n.compare(0, legacy.size(), legacy) == 0))
      removeFile(joinPath(folder, n));
  }
}

std::vector<std::string> listDirectory(const std::string &path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wideName(joinPath(path, "*")).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring n = found.cFileName;
    if (n != L"." && n != L"..") names.push_back(utf8Name(n));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

bool removeTree(const std::string &path) {
  const std::string &p = path;
  DWORD a = GetFileAttributesW(wideName(p).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return true;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wideName(p).c_str()) != 0 : removeFile(p);
  }
  for (const std::string &name : listDirectory(p)) removeTree(joinPath(p, name));
  return RemoveDirectoryW(wideName(p).c_str()) != 0 || !fileExists(p);
}

namespace {

// The current user's SID, copied into buffer.
PSID currentUser(std::unique_ptr<unsigned char[]> &buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.reset(new unsigned char[size ? size : 1]);
  bool ok = size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid : nullptr;
}

}  // namespace

// A protected DACL with one entry, full access for the current user,
// inherited by the files and folders that a folder holds.
bool makeOwnerOnly(const std::string &path) {
  std::unique_ptr<unsigned char[]> buffer;
  PSID user = currentUser(buffer);
  if (!user) return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = isDirectory(path) ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user);
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
  std::wstring wide = wideName(path);
  DWORD rc = SetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, acl, nullptr);
  LocalFree(acl);
  return rc == ERROR_SUCCESS;
}

// Every entry that grants access names the current user or the system.
bool isOwnerOnly(const std::string &path) {
  std::unique_ptr<unsigned char[]> buffer;
  PSID user = currentUser(buffer);
  if (!user) return false;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide = wideName(path);
  if (GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return false;
  unsigned char systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  bool ok = acl != nullptr && CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize);
  for (DWORD i = 0; ok && i < acl->AceCount; ++i) {
    void *ace = nullptr;
    if (!GetAce(acl, i, &ace)) {
      ok = false;
      break;
    }
    auto *header = static_cast<ACE_HEADER *>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart;
    ok = EqualSid(sid, user) || EqualSid(sid, systemSid);
  }
  LocalFree(sd);
  return ok;
}

bool appendUnderLock(const std::string &path, std::string_view bytes, long emptyAbove) {
  if (!writeStepAllowed(WriteStep::Create, path)) return false;
  Handle h = openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (!h) return false;
  // The lock covers the size check, the emptying and the write.
  OVERLAPPED at{};
  if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) return false;
  LARGE_INTEGER size{};
  bool ok = true;
  if (!GetFileSizeEx(h.get(), &size) || size.QuadPart > emptyAbove) {
    LARGE_INTEGER zero{};
    ok = SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(h.get());
    size.QuadPart = 0;
  }
  if (ok) ok = SetFilePointerEx(h.get(), size, nullptr, FILE_BEGIN);
  // Bytes that do not go out whole (disk full) are taken back, so that the
  // file never ends in part of them.
  if (ok && !writeAll(h.get(), path, bytes.data(), bytes.size())) {
    SetFilePointerEx(h.get(), size, nullptr, FILE_BEGIN);
    SetEndOfFile(h.get());
    ok = false;
  }
  OVERLAPPED again{};
  UnlockFileEx(h.get(), 0, MAXDWORD, MAXDWORD, &again);
  return ok;
}

}  // namespace platform
