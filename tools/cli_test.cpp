// The command-line tool as a user runs it: a real process, real pipes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testsupport/test_support.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun run(const std::string &args, const std::string &input) {
  testing_support::TempDir dir;
  std::string in = dir.file("in");
  FILE *f = std::fopen(in.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  std::string cmd = std::string(QLCRYPT_CLI_FILE) + " " + args + " < " + in + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ToolRun r{-1, ""};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

TEST(Cli, ListsTheOrdinalsOfTheLibrary) {
  ToolRun r = run("ordinals", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("ordinal 4\n"), std::string::npos);
  EXPECT_NE(r.out.find("flat functions in"), std::string::npos);
}

TEST(Cli, Base64BothWays) {
  ToolRun e = run("base64 encode", std::string("a\0b\xff", 4));
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "YQBi/w==\n");
  ToolRun d = run("base64 decode", "YQBi/w==\n");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, std::string("a\0b\xff", 4));
  EXPECT_NE(run("base64 decode", "Y").status, 0);
  EXPECT_NE(run("nonsense", "").status, 0);
}

}  // namespace
