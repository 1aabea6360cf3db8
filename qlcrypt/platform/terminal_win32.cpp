#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "qlcrypt/platform/terminal.h"

namespace platform {

namespace {

void stripLineEnd(std::string &line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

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


}  // namespace platform
