// CommLog: the library's log function for client programs. Appends one line
//   <tag>,<Www Mmm dd hh:mm:ss yyyy>,<message>\r\n
// to "qlcrypt.log" in the LOG_DIR folder (created when missing). A file
// longer than 5120 bytes is emptied before the line is written, so the log
// stays small. Tags: 0 "[ERROR]", 1 "[WARN]", 2 "[INFO]", else "UNKNOWN".
//
// Calls are serialised within the process and each line goes out in one
// append write under an advisory lock on the file, so lines of threads and
// processes neither mix nor get lost. Always returns true: a file that
// cannot be opened simply gets no line.
#pragma once

#include <string>

#include "qlcrypt/platform/compiler.h"

QLCRYPT_API bool CommLog(const std::string &message, int severity);  // appends a line to the log; false when it cannot

namespace host {
// The log's file name and size limit.
constexpr const char *kLogFileName = "qlcrypt.log";
constexpr long kLogSizeLimit = 5120;
}  // namespace host
