#include "qlcrypt/host/comm_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "qlcrypt/platform/clock_random.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"

namespace {

std::mutex &logMutex() {
  static std::mutex m;
  return m;
}

const char *tagOf(int severity) {
  switch (severity) {
    case 0: return "[ERROR]";
    case 1: return "[WARN]";
    case 2: return "[INFO]";
    default: return "UNKNOWN";
  }
}

// The run-time's 24-character time text ("Thu Dec 17 09:05:03 2026"), in
// English whatever the process locale.
std::string timeText(std::time_t t) {
  static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!platform::localTime(t, tm)) return std::string();
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", days[tm.tm_wday % 7],
                              months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, tm.tm_year + 1900);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool CommLog(const std::string &message, int severity) {
  std::string line = tagOf(severity);
  line += ',';
  line += timeText(std::time(nullptr));
  line += ',';
  line += message;
  line += "\r\n";

  const std::string folder = platform::settingPath("LOG_DIR");
  std::lock_guard<std::mutex> guard(logMutex());
  if (!folder.empty() && !platform::isDirectory(folder)) platform::makeDirectories(folder);
  const std::string path = platform::joinPath(folder, host::kLogFileName);
  // A file that cannot be opened or written simply gets no line.
  platform::appendUnderLock(path, line, host::kLogSizeLimit);
  return true;
}
