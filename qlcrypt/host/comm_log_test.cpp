#include "qlcrypt/host/comm_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/platform/clock_random.h"
#include "qlcrypt/platform/files.h"
#include "testsupport/self_process.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

namespace {

using testing_support::SelfProcess;
using testing_support::ScopedSetting;
using testing_support::TempDir;

std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void writeFile(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The C library's own rendering of the time text, as a second opinion.
std::string ctimeText(std::time_t t) {
  std::tm tm{};
  platform::localTime(t, tm);
  char buf[64];
  // %d with its leading zero as a space: not every run-time has %e.
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  if (buf[8] == '0') buf[8] = ' ';
  return buf;
}

std::vector<std::string> lines(const std::string &content) {
  std::vector<std::string> r;
  size_t start = 0;
  for (size_t p; (p = content.find("\r\n", start)) != std::string::npos; start = p + 2)
    r.push_back(content.substr(start, p - start));
  EXPECT_EQ(start, content.size()) << "the log ends inside a line";
  return r;
}

class CommLogTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string folder = dir.path() + "/state/logs";  // missing until the first line
  ScopedSetting setting{"LOG_DIR", folder};
  std::string logFile() const { return folder + "/qlcrypt.log"; }
};

TEST_F(CommLogTest, LineLayout) {
  const std::time_t before = std::time(nullptr);
  EXPECT_TRUE(CommLog("x", 2));
  const std::time_t after = std::time(nullptr);
  const std::string content = readFile(logFile());
  ASSERT_EQ(content.size(), 6 + 1 + 24 + 1 + 1 + 2u) << content;
  EXPECT_EQ(content.substr(0, 7), "[INFO],");
  const std::string time = content.substr(7, 24);
  EXPECT_TRUE(time == ctimeText(before) || time == ctimeText(after)) << time;
  EXPECT_EQ(content.substr(31), ",x\r\n");
}

TEST_F(CommLogTest, SeverityTags) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "[ERROR]"}, {1, "[WARN]"},    {2, "[INFO]"},
      {7, "UNKNOWN"}, {-1, "UNKNOWN"}, {3, "UNKNOWN"}};
  for (const auto &c : cases) EXPECT_TRUE(CommLog("m", c.first));
  const auto got = lines(readFile(logFile()));
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got[i].substr(0, got[i].find(',')), cases[i].second) << cases[i].first;
}

TEST_F(CommLogTest, MessageBytesGoOutUnchanged) {
  const std::string message("\xd0\xde\xb8\xc4\0tab\there", 13);
  CommLog(message, 0);
  const std::string content = readFile(logFile());
  EXPECT_EQ(content.substr(content.size() - message.size() - 2), message + "\r\n");
}

TEST_F(CommLogTest, FileIsEmptiedOnlyPastTheLimit) {
  ASSERT_TRUE(platform::makeDirectories(folder));
  struct Case {
    size_t oldSize;
    bool kept;
  };
  for (const Case c : {Case{5120, true}, Case{5121, false}, Case{0, true}}) {
    const std::string old(c.oldSize, 'o');
    writeFile(logFile(), old);
    CommLog("new", 1);
    const std::string content = readFile(logFile());
    const std::string rest = c.kept ? content.substr(c.oldSize) : content;
    if (c.kept) {
      EXPECT_EQ(content.substr(0, c.oldSize), old) << c.oldSize;
    }
    ASSERT_EQ(lines(rest).size(), 1u) << c.oldSize;
    EXPECT_EQ(rest.substr(0, 7), "[WARN],") << c.oldSize;
  }
}

TEST_F(CommLogTest, UnusableFolderWritesNothing) {
  writeFile(dir.path() + "/state", "a file where the folder should be");
  EXPECT_TRUE(CommLog("lost", 2));
  EXPECT_FALSE(platform::fileExists(logFile()));
}

// Lines written one after the other, all of the same length: how many the
// file holds at the end, counting each emptying.
size_t expectedLines(size_t total, size_t lineLength) {
  size_t size = 0;
  for (size_t i = 0; i < total; ++i) {
    if (size > static_cast<size_t>(host::kLogSizeLimit)) size = 0;
    size += lineLength;
  }
  return size / lineLength;
}

// "[INFO],Www Mmm dd hh:mm:ss yyyy,w<digit>-<4 digits>", position by position:
// a for a letter, d for a digit, s for a space or a digit, others as they stand.
bool isWholeLine(const std::string &l) {
  static const std::string shape = "[INFO],aaa aaa sd dd:dd:dd dddd,wd-dddd";
  if (l.size() != shape.size()) return false;
  for (size_t i = 0; i < l.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(l[i]);
    switch (shape[i]) {
      case 'a': if (!std::isalpha(c)) return false; break;
      case 'd': if (!std::isdigit(c)) return false; break;
      case 's': if (c != ' ' && !std::isdigit(c)) return false; break;
      default: if (c != static_cast<unsigned char>(shape[i])) return false;
    }
  }
  return true;
}

void checkWholeLines(const std::string &content, size_t total) {
  const auto got = lines(content);
  const size_t lineLength = 6 + 1 + 24 + 1 + 7 + 2;
  EXPECT_EQ(got.size(), expectedLines(total, lineLength)) << "lines lost or doubled";
  for (const auto &l : got) ASSERT_TRUE(isWholeLine(l)) << "torn line: " << l;
}

void logMany(int writer, int count) {
  char msg[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(msg, sizeof msg, "w%d-%04d", writer, i);
    CommLog(msg, 2);
  }
}

TEST_F(CommLogTest, ManyThreadsLoseNoLine) {
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(logMany, t, kLines);
  for (auto &t : threads) t.join();
  checkWholeLines(readFile(logFile()), kThreads * kLines);
}

// Writers in other processes of this executable (roles "writer1" to
// "writer3") append to the parent's log folder.
TEST_F(CommLogTest, SeveralProcessesLoseNoLine) {
  constexpr int kChildren = 3, kLines = 400;
  const std::string role = testing_support::childRole();
  if (role.rfind("writer", 0) == 0) {
    ScopedSetting parents("LOG_DIR", testing_support::childFolder());
    logMany(role.back() - '0', kLines);
    return;
  }
  ASSERT_TRUE(platform::makeDirectories(folder));
  std::deque<SelfProcess> children(kChildren);
  for (int c = 1; c <= kChildren; ++c) ASSERT_TRUE(children[c - 1].start("writer" + std::to_string(c), folder));
  logMany(0, kLines);
  for (SelfProcess &child : children) ASSERT_EQ(child.wait(), 0);
  checkWholeLines(readFile(logFile()), (kChildren + 1) * kLines);
}

// A line that fails part-way (the file size limit among them) is taken back;
// a writer that dies before its line leaves the log as it was.
TEST_F(CommLogTest, FaultsLeaveWholeLines) {
  testing_support::Store store;
  store.writeOld = [&] {
    platform::makeDirectories(folder);
    writeFile(logFile(), "[INFO],Thu Dec 17 09:05:03 2026,old\r\n");
  };
  store.writeNew = [&] { return CommLog(std::string(200, 'n'), 2); };
  store.read = [&] { return std::to_string(lines(readFile(logFile())).size()); };
  store.file = logFile();
  store.appends = true;
  store.reportsFailure = false;
  testing_support::checkStoreFaults(store);
}

}  // namespace
