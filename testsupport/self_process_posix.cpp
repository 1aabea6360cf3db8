/*
 * Runs a program as a child process through fork and exec, and reaps it with waitpid. The overload
 * taking one argument runs this same executable again through the one taking a Program, which
 * stores the child's pid in id_. wait() sets id_ to -1 once it has reaped the child, so a later
 * kill(), the destructor's included, does not signal a pid that may belong to another process by
 * then.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testsupport/emulator.h"
#include "testsupport/self_process.h"

namespace testing_support {

ProcessRunner::~ProcessRunner() { kill(); }

bool ProcessRunner::start(const std::string &argument) {
  char exe[4096];
  // readlink writes no terminating zero, so one byte of the buffer is kept free for it.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  return start(Program{exe, {argument}, "", "", "", "", {}});
}

namespace {

// In the child: standard stream fd from the file (when named).
void redirect(const std::string &name, int fd, int flags) {
  if (name.empty()) return;
  const int f = ::open(name.c_str(), flags, 0600);
  if (f < 0 || ::dup2(f, fd) < 0) ::_exit(127);
  ::close(f);
}

}  // namespace

bool ProcessRunner::start(const Program &program) {
  // Everything the child needs is made before the fork; a program of a
  // cross build starts under the build's emulator.
  std::vector<std::string> command = builtCommand(program.file);
  command.insert(command.end(), program.args.begin(), program.args.end());
  const std::vector<char *> argv = argvOf(command);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The folder changes first, so relative stream names below are resolved in the new folder.
    if (!program.folder.empty() && ::chdir(program.folder.c_str()) != 0) ::_exit(127);
    redirect(program.in, 0, O_RDONLY);
    redirect(program.out, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(program.err, 2, O_WRONLY | O_CREAT | O_TRUNC);
    for (const auto &[name, value] : program.env) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  id_ = pid;
  return pid > 0;
}

int ProcessRunner::wait() {
  if (id_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(id_), &status, 0);
  } while (r < 0 && errno == EINTR);
  id_ = -1;
  // A child ended by a signal, as after kill(), has no exit status and gives -1.
  return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endThisProcess(int code) { ::_exit(code); }

void ProcessRunner::kill() {
  if (id_ > 0) ::kill(static_cast<pid_t>(id_), SIGKILL);
  wait();
}

}  // namespace testing_support
