// Runs a test body in a child process (fork), for behaviour that crosses
// processes: locks held by another process, writers killed mid-write,
// resource limits that must not touch the test runner.
//
//   ChildProcess child;
//   child.start([&] { hold(); child.tell('1'); child.waitForRelease(); return 0; });
//   char c = child.hear();    // '1' once the child holds it
//   ... child.release(); EXPECT_EQ(child.wait(), 0);
//
// The child ends with the body's result as exit code (125 when the body
// throws) without running the parent's exit handlers or test framework. A
// child still running when the object goes is killed and reaped.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess() {
    if (::pipe(toParent_) != 0) toParent_[0] = toParent_[1] = -1;
    if (::pipe(toChild_) != 0) toChild_[0] = toChild_[1] = -1;
  }
  ~ChildProcess() {
    if (pid_ > 0) kill();
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]})
      if (fd >= 0) ::close(fd);
  }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Forks; the child runs body() (returning its exit code). False when no
  // child could be made.
  template <typename Body>
  bool start(Body &&body) {
    pid_ = ::fork();
    if (pid_ == 0) {
      closeFd(toParent_[0]);
      closeFd(toChild_[1]);
      int code = 125;
      try {
        code = std::forward<Body>(body)();
      } catch (...) {
      }
      ::_exit(code);
    }
    closeFd(toParent_[1]);
    closeFd(toChild_[0]);
    return pid_ > 0;
  }

  pid_t pid() const { return pid_; }

  // In the child: sends one byte to the parent.
  void tell(char c) {
    if (::write(toParent_[1], &c, 1) != 1) ::_exit(126);
  }
  // In the parent: the next byte the child sent; 0 when it ended without one.
  char hear() {
    char c = 0;
    return ::read(toParent_[0], &c, 1) == 1 ? c : 0;
  }
  // In the child: returns once the parent calls release() (or ends).
  void waitForRelease() {
    char c;
    while (::read(toChild_[0], &c, 1) > 0) {
    }
  }
  // In the parent: lets waitForRelease() in the child return.
  void release() { closeFd(toChild_[1]); }

  // In the parent: waits for the end of the child; its exit code, or -1 when
  // it was ended by a signal or cannot be waited for.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // In the parent: kills the child (SIGKILL) and reaps it.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  static void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  pid_t pid_ = -1;
  int toParent_[2];
  int toChild_[2];
};

// Runs body in a child process and waits for it: its exit code, or -1 when it
// did not end normally.
template <typename Body>
int runInChild(Body &&body) {
  ChildProcess child;
  if (!child.start(std::forward<Body>(body))) return -1;
  return child.wait();
}

}  // namespace testing_support
