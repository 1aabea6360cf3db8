// The command-line tool as a user runs it: the built executable in a second
// process (testsupport/self_process.h, on both systems), with its own standard streams, environment and working folder,
// and a real token store in a temporary folder. Shared by the tool's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/self_process.h"
#include "testsupport/test_support.h"

namespace cli_testing {

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void spit(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One invocation and what it must give.
struct Case {
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;  // exact standard output, when not empty
  std::string err;  // part of standard error, when not empty
};

class Cli : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  std::map<std::string, std::string> env{
      {"QLCRYPT_TOKEN_DIR", dir.file("token")},         {"QLCRYPT_REGISTRY_DIR", dir.file("registry")},
      {"QLCRYPT_LOG_DIR", dir.file("log")},             {"QLCRYPT_LOCK_DIR", dir.file("locks")},
      {"QLCRYPT_TOKEN_PIN_ITERATIONS", "1000"},         {"QLCRYPT_TOKEN_KEY_BITS", "1024"},
  };

  std::string file(const std::string &name) const { return dir.file(name); }
  void put(const std::string &name, const std::string &bytes) const { spit(file(name), bytes); }
  std::string get(const std::string &name) const { return slurp(file(name)); }

  // Runs the tool with args in the temporary folder, input on standard input.
  Outcome run(const std::vector<std::string> &args, const std::string &input = "",
          const std::map<std::string, std::string> &extraEnv = {}) {
    put(".stdin", input);
    testing_support::Program tool{QLCRYPT_CLI_FILE, args, dir.path(), file(".stdin"), file(".stdout"), file(".stderr"),
                                  {{"QLCRYPT_PIN", std::nullopt}, {"QLCRYPT_NEW_PIN", std::nullopt}}};
    for (const auto &e : env) tool.env[e.first] = e.second;
    for (const auto &e : extraEnv) tool.env[e.first] = e.second;
    Outcome r;
    r.status = testing_support::runProgram(tool);
    r.out = get(".stdout");
    r.err = get(".stderr");
    return r;
  }

  void cases(const std::vector<Case> &cs) {
    for (const Case &c : cs) {
      Outcome r = run(c.args, c.input);
      std::string line;
      for (const std::string &a : c.args) line += a + " ";
      EXPECT_EQ(c.status, r.status) << line << "\nstdout: " << r.out << "\nstderr: " << r.err;
      if (!c.out.empty()) {
        EXPECT_EQ(c.out, r.out) << line;
      }
      if (!c.err.empty()) {
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << line << "\nstderr: " << r.err;
      }
      if (c.status != 0) {
        EXPECT_NE(std::string::npos, r.err.find("qlcrypt: ")) << line << ": no error text";
      }
    }
  }

  static std::string fixture(const std::string &name) {
    return slurp(std::string(QLCRYPT_BINARY_DIR) + "/testdata/" + name);
  }

  // A software token in the store, enrolled by the test root CA; its PIN
  // stays the factory PIN.
  void enrolToken(const std::string &number = "6200000000000001") {
    put("root.der", fixture("root.der"));
    put("root_key.der", fixture("root_key.der"));
    Outcome init = run({"token", "init", "--number", number});
    ASSERT_EQ(0, init.status) << init.err;
    Outcome e = run({"token", "enrol", "--number", number, "--ca-key", "root_key.der", "--ca-cert", "root.der",
                     "--cn", "Li Si"},
                    "", {{"QLCRYPT_PIN", kFactoryPin}});
    ASSERT_EQ(0, e.status) << e.err;
  }
  static constexpr const char *kFactoryPin = "407153";
};

}  // namespace cli_testing
