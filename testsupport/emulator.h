// For the tests of a cross build whose programs run under an emulator
// (qemu-user for ARM on an x86 machine).
//
// The command line that starts an executable of this build from a test: the
// executable itself, or, under an emulator, the emulator with the executable
// as its first argument. An emulated process cannot start another
// program of the target's by itself (the build machine's kernel does not run
// it), and qemu reports the emulated executable as /proc/self/exe, so tests
// that start a second process of the build go through this.
//
//   std::vector<std::string> command = builtCommand(TOKEN_CHILD_FILE);
//   command.push_back("--flag");
//   ... fork(); in the child: execCommand(argv);   // argv made before the fork
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// True when the tests run under an emulator: a test of what an emulator
// leaves out (qemu-user has no robust futex lists and does not apply address
// space limits to the emulated program) skips there, saying so.
inline bool underEmulator() {
#if defined(QLCRYPT_TEST_EMULATOR)
  return true;
#else
  return false;
#endif
}

// QLCRYPT_TEST_EMULATOR: the build's emulator command, its words separated by
// '|' (set by CMake for cross builds that run their programs under one).
inline std::vector<std::string> builtCommand(const std::string &executable) {
  std::vector<std::string> words;
#if defined(QLCRYPT_TEST_EMULATOR)
  const std::string emulator = QLCRYPT_TEST_EMULATOR;
  for (std::size_t start = 0; start <= emulator.size();) {
    std::size_t end = emulator.find('|', start);
    if (end == std::string::npos) end = emulator.size();
    if (end > start) words.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
#endif
  words.push_back(executable);
  return words;
}

// The argument vector for execv over words (which must outlive it); the
// program to run is its first element.
inline std::vector<char *> argvOf(std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return argv;
}

}  // namespace testing_support
