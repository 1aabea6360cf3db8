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
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  std::vector<std::string> command = builtCommand(exe);
  command.push_back(argument);
  const std::vector<char *> argv = argvOf(command);
  const pid_t pid = ::fork();
  if (pid == 0) {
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
  return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ProcessRunner::kill() {
  if (id_ > 0) ::kill(static_cast<pid_t>(id_), SIGKILL);
  wait();
}

}  // namespace testing_support
