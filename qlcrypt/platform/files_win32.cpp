#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/temporary_file.h"
#include "qlcrypt/platform/internal/win32_errors.h"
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

namespace {

std::string nameOf(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// An access list with one entry, full access for the current user (inherited
// by what a folder holds); LocalFree it.
PACL ownerOnlyAcl(bool folder) {
  std::unique_ptr<unsigned char[]> buffer;
  PSID user = currentUser(buffer);
  if (!user) return nullptr;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user);
  PACL acl = nullptr;
  return SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS ? acl : nullptr;
}

}  // namespace

// The handle asks for the right to rename and shares no deletion: nothing
// else removes or renames the file while it is open, and the file is moved
// through the handle itself.
bool HeldTemporary::create(const std::string &target, bool ownerOnly) {
  close();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  SECURITY_DESCRIPTOR descriptor;
  PACL acl = nullptr;
  if (ownerOnly) {
    acl = ownerOnlyAcl(false);
    if (!acl || !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      if (acl) LocalFree(acl);
      return false;
    }
    attributes.lpSecurityDescriptor = &descriptor;
  }
  const std::string stem = parentOf(target) + temporaryPrefix(nameOf(target));
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string name;
  for (unsigned attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    name = stem + randomSuffix();
    h = CreateFileW(wideName(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, &attributes, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (acl) LocalFree(acl);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  path_ = name;
  moved_ = false;
  return true;
}

bool HeldTemporary::moveTo(const std::string &target, bool replace) {
  if (handle_ == -1 || moved_) return false;
  // The new name in full, in the form the kernel takes without a root folder.
  const std::wstring wide = wideName(target);
  const DWORD full = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full == 0) return false;
  std::wstring name(full, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), full, &name[0], nullptr);
  if (got == 0 || got >= full) return false;
  name.resize(got);
  if (name.compare(0, 4, L"\\\\?\\") == 0 || name.compare(0, 4, L"\\\\.\\") == 0)
    name.erase(0, 4);
  else if (name.compare(0, 2, L"\\\\") == 0)
    name.replace(0, 2, L"UNC\\");
  name = L"\\??\\" + name;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (!SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return false;
  moved_ = true;
  // The file is in place: its new entry goes to disk as the move's did with
  // write-through; failing that changes nothing the caller could act on.
  FlushFileBuffers(h);
  return true;
}

void HeldTemporary::abandon() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  path_.clear();
}

void HeldTemporary::close() {
  if (handle_ == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (!moved_) {
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(h);
  handle_ = -1;
  path_.clear();
}

HeldTemporary::~HeldTemporary() { close(); }

// A writer's handle shares no deletion: its file is not removed.
bool removeUnlessHeld(const std::string &path) { return DeleteFileW(wideName(path).c_str()) != 0; }

namespace {

// A replacement gets the folder's inherited access; a private file is
// created whole beside path (owner-only from its creation), then moved there
// without replacing anything, so that path is missing or complete whenever
// the writer stops.
bool writeThroughTemporary(const std::string &path, std::string_view content, bool replace) {
  removeStaleTemporaries(parentOf(path), nameOf(path));
  HeldTemporary temp;
  if (!writeStepAllowed(WriteStep::Create, path) || !temp.create(path, !replace)) return false;
  HANDLE h = reinterpret_cast<HANDLE>(temp.handle());
  return writeAll(h, path, content.data(), content.size()) && writeStepAllowed(WriteStep::Sync, path) &&
         FlushFileBuffers(h) && writeStepAllowed(WriteStep::Rename, path) && temp.moveTo(path, replace);
}

}  // namespace

bool replaceFileAtomically(const std::string &path, std::string_view content) {
  return writeThroughTemporary(path, content, true);
}

bool createPrivateFile(const std::string &path, std::string_view content) {
  return writeThroughTemporary(path, content, false);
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

bool makePrivateDirectories(const std::string &path, int *error) {
  int failure = path.empty() ? ENOENT : 0;
  for (size_t i = 1; !failure && i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    std::string part = path.substr(0, i);
    if (part.back() == ':' || isSeparator(part.back()) || isDirectory(part)) continue;
    if (!CreateDirectoryW(wideName(part).c_str(), nullptr)) {
      DWORD e = GetLastError();
      if (e != ERROR_ALREADY_EXISTS) failure = errnoOfSystemError(e);
    } else if (!makeOwnerOnly(part)) {
      failure = EACCES;
    }
  }
  if (!failure && !isDirectory(path)) failure = ENOTDIR;
  if (failure && error) *error = failure;
  return !failure;
}

bool removeFile(const std::string &path) { return DeleteFileW(wideName(path).c_str()) != 0; }

bool createFileIfMissing(const std::string &path) {
  return openFile(path, GENERIC_WRITE, OPEN_ALWAYS) != nullptr;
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

// A protected DACL with one entry, full access for the current user,
// inherited by the files and folders that a folder holds.
bool makeOwnerOnly(const std::string &path) {
  PACL acl = ownerOnlyAcl(isDirectory(path));
  if (!acl) return false;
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
