// Shared pieces of the command-line tool: failures and their exit codes,
// and the pieces each command file uses, one concern a header.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/closest.h"
#include "tools/files.h"
#include "tools/json.h"
#include "tools/pem.h"
#include "tools/progress.h"
#include "tools/text.h"

namespace cli {

// Exit status 1: the operation failed (bad data, wrong PIN, a file that
// cannot be read). The text is printed on standard error.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a failure for lack of memory (std::bad_alloc): the system's
// fault, not the input's.
inline constexpr char kNoMemory[] =
    "not enough memory: the system gives the tool no more (raise its memory limit, or free memory)";

// Exit status 2: the command line is wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "Example:" footer of a subcommand's help.
inline std::string example(const std::string &lines) { return "\nExample:\n" + lines; }

}  // namespace cli
