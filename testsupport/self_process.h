// Runs the current test again in a second process of this test executable,
// for behaviour that crosses processes on every system (no fork on Windows).
// The second process runs only the current test, with a role in its
// environment; the test's body asks for the role and plays that part:
//
//   TEST(Claim, Exclusive) {
//     if (testing_support::childRole() == "probe") { EXPECT_FALSE(claim()); return; }
//     ASSERT_TRUE(claim());
//     testing_support::SelfProcess probe;
//     ASSERT_TRUE(probe.start("probe"));
//     EXPECT_EQ(probe.wait(), 0);   // 0: the second process's test passed
//   }
//
// The processes share the files of a folder (childFolder()) to signal each
// other: see waitForFile.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/files.h"

namespace testing_support {

// A program to run as a user runs it: its arguments, working folder,
// standard streams from and to files, and its environment (this process's,
// with each variable of env set, or removed for nullopt). Names are UTF-8;
// empty ones leave the folder or a stream as this process has it.
struct Program {
  std::string file;
  std::vector<std::string> args;
  std::string folder;
  std::string in, out, err;
  std::map<std::string, std::optional<std::string>> env;
};

// Starts, waits for and kills one process: the bodies are per system.
class ProcessRunner {
 public:
  ProcessRunner() = default;
  ~ProcessRunner();
  ProcessRunner(const ProcessRunner &) = delete;
  ProcessRunner &operator=(const ProcessRunner &) = delete;
  // This executable with one argument; false when it cannot be started.
  bool start(const std::string &argument);
  bool start(const Program &program);
  // Its exit code; -1 when it did not end normally or none was started.
  int wait();
  void kill();

 private:
  long long id_ = -1;
};

// Ends this process at once with that exit code, as a crash would: no exit
// handlers, no clean-up by the run-time or by the modules loaded.
[[noreturn]] void endThisProcess(int code);

inline const char kRoleVariable[] = "QLCRYPT_TEST_ROLE";
inline const char kFolderVariable[] = "QLCRYPT_TEST_FOLDER";

// The role this process plays for its parent; empty in the parent itself.
inline std::string childRole() { return platform::environmentVariable(kRoleVariable).value_or(""); }
// The folder the parent shares with its second processes.
inline std::string childFolder() { return platform::environmentVariable(kFolderVariable).value_or(""); }

// True once the file exists; false after timeoutMs.
inline bool waitForFile(const std::string &path, int timeoutMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!platform::fileExists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SelfProcess {
 public:
  // Runs the current test in a second process with that role, sharing
  // folder. The environment is set for the start only, so call it from the
  // test's own thread.
  bool start(const std::string &role, const std::string &folder = std::string()) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto oldRole = platform::environmentVariable(kRoleVariable);
    const auto oldFolder = platform::environmentVariable(kFolderVariable);
    platform::setEnvironmentVariable(kRoleVariable, role);
    platform::setEnvironmentVariable(kFolderVariable, folder);
    const bool ok = runner_.start(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    platform::setEnvironmentVariable(kRoleVariable, oldRole);
    platform::setEnvironmentVariable(kFolderVariable, oldFolder);
    return ok;
  }
  int wait() { return runner_.wait(); }
  void kill() { runner_.kill(); }

 private:
  ProcessRunner runner_;
};

// Runs the program to its end: its exit code, -1 when it did not end normally
// or could not be started.
inline int runProgram(const Program &program) {
  ProcessRunner runner;
  return runner.start(program) ? runner.wait() : -1;
}

}  // namespace testing_support
