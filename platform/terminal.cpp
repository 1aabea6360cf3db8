#include "platform/terminal.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <iostream>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

void stripLineEnd(std::string &line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

#if defined(_WIN32)

bool isTerminal(StdStream s) { return _isatty(s == StdStream::In ? 0 : s == StdStream::Out ? 1 : 2) != 0; }

std::optional<std::string> readHiddenLine(const std::string &prompt) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return std::nullopt;
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  SetConsoleMode(in, mode);
  std::fputs("\n", stderr);
  if (!ok) return std::nullopt;
  stripLineEnd(line);
  return line;
}

void setBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

#else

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

#endif

}  // namespace platform
