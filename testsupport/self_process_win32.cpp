/*
 * Starts a child with CreateProcessW and keeps its process handle, as a number, in id_ until
 * wait() closes it and sets id_ to -1. The UTF-8 strings of the Program become UTF-16, its
 * arguments are joined into one quoted command line, and its environment changes are merged into a
 * full block. The overload taking one argument runs this executable again through the other.
 * kill() finishes with wait(), so the destructor also closes a handle that is still open.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>

#include "testsupport/self_process.h"

namespace testing_support {

ProcessRunner::~ProcessRunner() { kill(); }

namespace {

std::wstring wide(const std::string &utf8) {
  if (utf8.empty()) return std::wstring();
  // The first call only measures and the second converts. The length is passed explicitly, so no
  // terminating zero is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string narrow(const std::wstring &text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// One argument as the C run-time's command-line parser splits it back.
std::wstring quoted(const std::wstring &arg) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only before a quote. There each is doubled and one
    // more escapes the quote, so a\"b becomes "a\\\"b" (2 * 1 + 1 = 3 backslashes); elsewhere they
    // go out as counted.
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q.push_back(c);
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

// Windows ignores case in variable names, so a change to PATH must replace or remove an existing
// Path, not add a second entry.
struct Caseless {
  bool operator()(const std::wstring &a, const std::wstring &b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
  }
};

// This process's environment block with the changes made.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>> &changes) {
  std::map<std::wstring, std::wstring, Caseless> vars;
  if (wchar_t *block = GetEnvironmentStringsW()) {
    // The block is a run of zero-terminated strings ended by an empty one; the + 1 steps over each
    // terminator.
    for (const wchar_t *p = block; *p; p += wcslen(p) + 1) {
      const std::wstring entry(p);
      const size_t eq = entry.find(L'=', 1);  // "=C:=C:\\" names a drive's folder
      if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto &[name, value] : changes) {
    if (value) vars[wide(name)] = wide(*value);
    else vars.erase(wide(name));
  }
  std::wstring out;
  for (const auto &[name, value] : vars) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

// An inheritable handle on the file, for a standard stream; the given one
// when no file is named.
HANDLE streamHandle(const std::string &name, bool write, DWORD standard) {
  if (name.empty()) return GetStdHandle(standard);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(wide(name).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool ProcessRunner::start(const Program &program) {
  std::wstring line = quoted(wide(program.file));
  for (const std::string &a : program.args) line += L" " + quoted(wide(a));
  std::wstring env = environmentBlock(program.env);
  const HANDLE streams[] = {streamHandle(program.in, false, STD_INPUT_HANDLE),
                            streamHandle(program.out, true, STD_OUTPUT_HANDLE),
                            streamHandle(program.err, true, STD_ERROR_HANDLE)};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // With no file named the flag stays clear, and CreateProcessW ignores the three handles.
  if (!program.in.empty() || !program.out.empty() || !program.err.empty()) startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = streams[0];
  startup.hStdOutput = streams[1];
  startup.hStdError = streams[2];
  PROCESS_INFORMATION info{};
  bool ok = std::none_of(std::begin(streams), std::end(streams), [](HANDLE h) { return h == INVALID_HANDLE_VALUE; });
  const std::wstring folder = wide(program.folder);
  // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
  // constant one.
  ok = ok && CreateProcessW(wide(program.file).c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            &env[0], folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  const std::string *names[] = {&program.in, &program.out, &program.err};
  // Only files opened here are closed, also when the start failed; handles from GetStdHandle stay
  // open for this process. A started child has its own inherited copies.
  for (int i = 0; i < 3; ++i)
    if (!names[i]->empty() && streams[i] != INVALID_HANDLE_VALUE) CloseHandle(streams[i]);
  if (!ok) return false;
  CloseHandle(info.hThread);
  id_ = reinterpret_cast<long long>(info.hProcess);
  return true;
}

bool ProcessRunner::start(const std::string &argument) {
  std::wstring exe(MAX_PATH, L'\0');
  DWORD n;
  // A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
  // ...) until it fits.
  while ((n = GetModuleFileNameW(nullptr, &exe[0], static_cast<DWORD>(exe.size()))) == exe.size())
    exe.resize(exe.size() * 2);
  if (n == 0) return false;
  exe.resize(n);
  return start(Program{narrow(exe), {argument}, "", "", "", "", {}});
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
  // TerminateProcess returns before the process is gone; wait() blocks until it is.
  wait();
}

}  // namespace testing_support
