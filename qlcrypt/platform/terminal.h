// The terminal, for programs over the library (the command-line tool):
// whether a standard stream is one, reading a secret line with echo off, and
// standard streams that carry bytes unchanged.
#pragma once

#include <optional>
#include <string>

#include "qlcrypt/platform/compiler.h"

namespace platform {

// the standard streams
enum class StdStream { In, Out, Err };

QLCRYPT_API bool isTerminal(StdStream s);  // true when s is a terminal
// Writes prompt on standard error and reads one line from the terminal with
// echo off (the line end is not kept); nullopt when there is no terminal or
// its input ends.
QLCRYPT_API std::optional<std::string> readHiddenLine(const std::string &prompt);
// Standard input and output without line-end translation.
QLCRYPT_API void setBinaryStdio();

}  // namespace platform
