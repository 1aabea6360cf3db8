#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "qlcrypt/platform/terminal.h"

namespace platform {

namespace {

void stripLineEnd(std::string &line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

bool isTerminal(StdStream s) {
  return isatty(s == StdStream::In ? STDIN_FILENO : s == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::optional<std::string> readHiddenLine(const std::string &prompt) {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old{};
  bool restore = tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  bool any = false;
  char c;
  while (read(fd, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (restore) tcsetattr(fd, TCSAFLUSH, &old);
  close(fd);
  if (!any) return std::nullopt;
  stripLineEnd(line);
  return line;
}

void setBinaryStdio() {}


}  // namespace platform
