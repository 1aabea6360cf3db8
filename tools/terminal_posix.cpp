/*
 * Terminal access through POSIX calls. The hidden line is read from /dev/tty and the prompt goes
 * to standard error, so standard input and output can be redirected meanwhile.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "tools/terminal.h"

namespace cli {

bool isTerminal(Stream s) {
  int fd = s == Stream::In ? STDIN_FILENO : s == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
  return isatty(fd) == 1;
}

std::optional<std::string> readHiddenLine(const std::string &prompt) {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old{};
  bool restore = tcgetattr(fd, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the final newline with ECHO off, so later output starts on a new line.
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  bool ended = false;
  char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n != 1) {
      // Input that ends after some characters still returns them; a bare Enter gives an empty
      // string, not nullopt.
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (restore) tcsetattr(fd, TCSAFLUSH, &old);
  close(fd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (ended) return std::nullopt;
  return line;
}

void setBinaryStdio() {}

}  // namespace cli
