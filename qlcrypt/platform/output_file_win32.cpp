#include <windows.h>
#include <aclapi.h>

#include <cerrno>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/internal/temporary_file.h"
#include "qlcrypt/platform/internal/win32_errors.h"
#include "qlcrypt/platform/internal/win32_names.h"
#include "qlcrypt/platform/internal/write_step.h"
#include "qlcrypt/platform/output_file.h"

namespace platform {
namespace {

std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string nameIn(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct OutputFile::State {
  std::string target;
  HeldTemporary temp;
  HANDLE device = INVALID_HANDLE_VALUE;  // when direct
  bool direct = false;
  bool replacing = false;
  bool done = false;
  size_t written = 0;

  ~State() {
    if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  }
  HANDLE handle() const { return direct ? device : reinterpret_cast<HANDLE>(temp.handle()); }
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

bool OutputFile::open(const std::string &path, bool ownerOnly, int *error) {
  auto s = std::make_unique<State>();
  auto fail = [error](int e) {
    if (error) *error = e ? e : EIO;
    return false;
  };
  s->target = path;
  const std::wstring wide = wideName(path);
  if (wide.empty()) return fail(ENOENT);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(EISDIR);
  if (!writeStepAllowed(WriteStep::Create, path)) return fail(EIO);
  // What is there is opened as it is: the check that it may be written, and
  // a device (NUL, a console, a pipe) is written through this handle.
  HANDLE there = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (there == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND) return fail(errnoOfSystemError(e));
  } else if (GetFileType(there) != FILE_TYPE_DISK) {
    s->device = there;
    s->direct = true;
    state_ = std::move(s);
    return true;
  }
  const bool exists = there != INVALID_HANDLE_VALUE;
  removeStaleTemporaries(folderOf(path), nameIn(path));
  if (!s->temp.create(path, ownerOnly && !exists)) {
    DWORD e = GetLastError();
    if (exists) CloseHandle(there);
    return fail(errnoOfSystemError(e));
  }
  if (exists) {
    // The replacement keeps the access list of the file it replaces.
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(there, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &sd) ==
        ERROR_SUCCESS) {
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      GetSecurityDescriptorControl(sd, &control, &revision);
      SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                   ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
      SetSecurityInfo(s->handle(), SE_FILE_OBJECT, info, nullptr, nullptr, acl, nullptr);
      LocalFree(sd);
    }
    CloseHandle(there);
    s->replacing = true;
  }
  state_ = std::move(s);
  return true;
}

bool OutputFile::write(const void *data, size_t size, int *error) {
  auto fail = [error](int e) {
    if (error) *error = e ? e : EIO;
    return false;
  };
  if (!state_ || state_->done) return fail(EBADF);
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    size_t chunk = size > 0x40000000u ? 0x40000000u : size;
    if (!writeStepAllowed(WriteStep::Data, state_->target, state_->written, &chunk)) return fail(EIO);
    DWORD written = 0;
    if (!WriteFile(state_->handle(), p, static_cast<DWORD>(chunk), &written, nullptr) || written == 0)
      return fail(errnoOfSystemError(GetLastError()));
    p += written;
    size -= written;
    state_->written += written;
  }
  return true;
}

bool OutputFile::commit(int *error) {
  auto fail = [error](int e) {
    if (error) *error = e ? e : EIO;
    return false;
  };
  if (!state_ || state_->done) return fail(EBADF);
  State &s = *state_;
  s.done = true;
  if (s.direct) {
    HANDLE h = s.device;
    s.device = INVALID_HANDLE_VALUE;
    return CloseHandle(h) || fail(errnoOfSystemError(GetLastError()));
  }
  if (!writeStepAllowed(WriteStep::Sync, s.target)) return fail(EIO);
  if (!FlushFileBuffers(s.handle())) return fail(errnoOfSystemError(GetLastError()));
  if (!writeStepAllowed(WriteStep::Rename, s.target)) return fail(EIO);
  if (!s.temp.moveTo(s.target, true)) return fail(errnoOfSystemError(GetLastError()));
  return true;
}

bool OutputFile::direct() const { return state_ && state_->direct; }
bool OutputFile::replacing() const { return state_ && state_->replacing; }

}  // namespace platform
