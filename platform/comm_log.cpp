#include "platform/comm_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"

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
  if (!localtime_r(&t, &tm)) return std::string();
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", days[tm.tm_wday % 7],
                              months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, tm.tm_year + 1900);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool writeAll(int fd, const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  const std::string path = platform::joinPath(folder, platform::kLogFileName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  // Other processes append to the same file: the size check, the emptying
  // and the write happen under one lock.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size > platform::kLogSizeLimit) {
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return true;
    }
  }
  writeAll(fd, line);
  ::close(fd);
  return true;
}
