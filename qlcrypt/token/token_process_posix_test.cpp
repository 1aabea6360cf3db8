// The token shared by two real processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/textconv.h"
#include "testsupport/emulator.h"
#include "testsupport/write_faults.h"
#include "qlcrypt/token/softtoken/provision.h"
#include "testsupport/token_fixture.h"

using namespace testing_support;

namespace {

// Runs a second real process against the same token as the test process and checks that the two
// work side by side. spawn starts the helper program with its stdout on a pipe, the test signs or
// enters wrong PINs meanwhile, and waitExit collects the exit status. A failed pipe or fork leaves
// pid at -1, which the tests check before going on.
struct Child {
  pid_t pid = -1;
  FILE *out = nullptr;  // the child's stdout
};

Child spawn(const std::vector<std::string> &args) {
  int fds[2];
  Child c;
  if (pipe(fds) != 0) return c;
  std::vector<std::string> command = builtCommand(TOKEN_CHILD_FILE);
  command.insert(command.end(), args.begin(), args.end());
  const std::vector<char *> argv = argvOf(command);
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 makes the caller's check for 0 fail.
    _exit(127);
  }
  close(fds[1]);
  c.out = fdopen(fds[0], "r");
  return c;
}

int waitExit(Child &c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  // Closed only after the child has ended, so its writes never meet a pipe without a reader. A
  // child ended by a signal gives -1.
  if (c.out) fclose(c.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(TokenTest, TwoProcessesSignWithOneTokenAtOnce) {
  enrolledToken();
  std::string cert = signCert();
  Child child = spawn({"sign", kPin, "20"});
  ASSERT_GT(child.pid, 0);
  int bad = 0;
  for (int i = 0; i < 20; ++i) {
    std::string data = "parent " + std::to_string(i);
    unsigned char *out = nullptr;
    int len = 0;
    char error[256] = "";
    if (flat().sign(kPin, u(data), static_cast<int>(data.size()), &out, &len, error) != 1 ||
        !verifies(cert, EVP_sha1(), data, bytesOf(out, len)))
      ++bad;
    flat().freeBuffer(out);
  }
  EXPECT_EQ(0, bad);
  EXPECT_EQ(0, waitExit(child));
}

TEST_F(TokenTest, WrongPinsFromTwoProcessesAreAllCounted) {
  enrolledToken();
  Child child = spawn({"wrong", "4"});
  ASSERT_GT(child.pid, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, signOnce("111111"));
  EXPECT_EQ(0, waitExit(child));
  std::string error;
  // Four wrong PINs here and four asked of the child make eight, so this is the ninth and one try
  // is left. A lost count would show a higher number.
  EXPECT_EQ(0, signOnce("222222", &error));
  std::string expected;
  platform::wideToMultiByte(936, u"口令错误，还可尝试1次", expected);
  EXPECT_EQ(expected, error);
}
