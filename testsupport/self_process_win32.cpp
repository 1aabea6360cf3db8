#include <windows.h>

#include <string>

#include "testsupport/self_process.h"

namespace testing_support {

ProcessRunner::~ProcessRunner() { kill(); }

bool ProcessRunner::start(const std::string &argument) {
  std::wstring exe(MAX_PATH, L'\0');
  DWORD n;
  while ((n = GetModuleFileNameW(nullptr, &exe[0], static_cast<DWORD>(exe.size()))) == exe.size())
    exe.resize(exe.size() * 2);
  if (n == 0) return false;
  exe.resize(n);
  // The argument is ASCII (a test filter).
  std::wstring line = L"\"" + exe + L"\" " + std::wstring(argument.begin(), argument.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  id_ = reinterpret_cast<long long>(info.hProcess);
  return true;
}

int ProcessRunner::wait() {
  if (id_ == -1) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(id_);
  DWORD code = 0;
  const bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  id_ = -1;
  return ok ? static_cast<int>(code) : -1;
}

void endThisProcess(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // not reached
}

void ProcessRunner::kill() {
  if (id_ != -1) TerminateProcess(reinterpret_cast<HANDLE>(id_), 1);
  wait();
}

}  // namespace testing_support
