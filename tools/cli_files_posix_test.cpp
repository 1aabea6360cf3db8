// Output files as they are found: devices, FIFOs, symbolic links, files
// with modes of their own, and writes that fail half-way. What was there
// keeps its mode, and its content until the new content is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/write_faults.h"
#include "tools/testing/cli_fixture.h"

namespace {

using cli_testing::Cli;
using cli_testing::Outcome;

mode_t modeOf(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class CliFiles : public Cli {
 protected:
  void SetUp() override { enrolToken(); }

  // The commands that write a secret to out, each with the other outputs
  // in files of their own.
  std::vector<std::vector<std::string>> secretWriters(const std::string &out) {
    return {
        {"crypto", "genkey", "--bits", "1024", "--public-out", "pub.der", "--private-out", out},
        {"token", "issue", "--ca-key", "root_key.der", "--ca-cert", "root.der", "--request", "req", "-o", "sign.der",
         "--enc-key-out", out, "--enc-cert-out", "enc.der"},
    };
  }

  // The temporary files left in the folder.
  std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
      std::string n = e.path().filename().string();
      if (n.rfind(".~tmp", 0) == 0) out.push_back(n);
    }
    return out;
  }

  void request() {
    Outcome r = run({"token", "request", "-o", "req"}, "", {{"QLCRYPT_PIN", kFactoryPin}});
    ASSERT_EQ(0, r.status) << r.err;
  }
};

TEST_F(CliFiles, ADeviceIsWrittenWithoutAChangeOfMode) {
  ASSERT_NO_FATAL_FAILURE(request());
  const mode_t before = modeOf("/dev/null");
  for (const auto &args : secretWriters("/dev/null")) {
    Outcome r = run(args);
    EXPECT_EQ(0, r.status) << args[1] << ": " << r.err;
    EXPECT_EQ(before, modeOf("/dev/null")) << args[1];
    // Run as root, a failure here would leave the system's /dev/null closed
    // to everyone else: put it back.
    if (modeOf("/dev/null") != before) ::chmod("/dev/null", before);
  }
}

TEST_F(CliFiles, AFifoIsWrittenWithoutAChangeOfMode) {
  ASSERT_NO_FATAL_FAILURE(request());
  const std::string fifo = file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0640));
  for (const auto &args : secretWriters("fifo")) {
    std::string got;
    std::thread reader([&] { got = cli_testing::slurp(fifo); });
    Outcome r = run(args);
    if (r.status != 0) std::thread([&] { cli_testing::spit(fifo, ""); }).join();  // frees the reader
    reader.join();
    EXPECT_EQ(0, r.status) << args[1] << ": " << r.err;
    EXPECT_EQ(0640u, modeOf(fifo)) << args[1];
    EXPECT_FALSE(got.empty()) << args[1];
    struct stat st;
    ASSERT_EQ(0, ::lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

TEST_F(CliFiles, WhatIsThereKeepsItsModeAndALinkStaysALink) {
  ASSERT_NO_FATAL_FAILURE(request());
  ::umask(022);
  struct Case {
    const char *name;
    mode_t mode;  // 0: no file there
    bool link;    // written through a symbolic link to the file
    mode_t after;
  };
  const Case cs[] = {
      {"new", 0, false, 0600},     {"group", 0640, false, 0640}, {"open", 0644, false, 0644},
      {"linked", 0604, true, 0604}, {"dangling", 0, true, 0600},
  };
  for (const auto &args : secretWriters("out")) {
    for (const Case &c : cs) {
      SCOPED_TRACE(args[1] + " " + c.name);
      const std::string target = file(c.name);
      std::filesystem::remove(target);
      std::filesystem::remove(file("out"));
      if (c.mode) {
        put(c.name, "old");
        ASSERT_EQ(0, ::chmod(target.c_str(), c.mode));
      }
      if (c.link)
        std::filesystem::create_symlink(c.name, file("out"));
      else if (c.mode)
        std::filesystem::rename(target, file("out"));
      const std::string written = c.link ? target : file("out");
      Outcome r = run(args);
      ASSERT_EQ(0, r.status) << r.err;
      EXPECT_EQ(c.after, modeOf(written));
      EXPECT_NE("old", cli_testing::slurp(written));
      EXPECT_GT(cli_testing::slurp(written).size(), 100u);
      EXPECT_EQ(c.link, std::filesystem::is_symlink(file("out")));
    }
  }
  // An output that is no secret: a new file gets the mode new files get.
  ::umask(027);
  ASSERT_EQ(0, run({"codec", "bcd", "-o", "plain"}, "ab").status);
  ::umask(022);
  EXPECT_EQ(0640u, modeOf(file("plain")));
  EXPECT_EQ("6162\n", get("plain"));
}

TEST_F(CliFiles, AWriteThatFailsLeavesWhatWasThere) {
  put("big", std::string(1 << 20, 'x'));
  put("out", "old");
  ASSERT_EQ(0, ::chmod(file("out").c_str(), 0640));
  // The file may not grow past 64 KiB: the Base64 of 1 MiB fails half-way.
  std::optional<int> status =
      testing_support::runWithFileSizeLimit(64 << 10, [&] { return run({"codec", "base64", "encode", "big", "-o", "out"}).status; });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(1, *status);
  EXPECT_NE(std::string::npos, get(".stderr").find("cannot write out: File too large")) << get(".stderr");
  EXPECT_EQ("old", get("out"));
  EXPECT_EQ(0640u, modeOf(file("out")));
  EXPECT_EQ(std::vector<std::string>(), temporaries());
}

TEST_F(CliFiles, AFileInAFolderThatTakesNoNewFileIsNotEmptiedInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes in any folder";
  std::filesystem::create_directory(file("shut"));
  put("shut/out", "old");
  ASSERT_EQ(0, ::chmod(file("shut").c_str(), 0500));
  Outcome r = run({"codec", "bcd", "-o", "shut/out"}, "ab");
  ::chmod(file("shut").c_str(), 0700);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cannot replace shut/out")) << r.err;
  EXPECT_EQ("old", get("shut/out"));
}

}  // namespace

namespace {

class CliKeyFiles : public Cli {};

TEST_F(CliKeyFiles, BothKeysOfAPairToOneFileAreRefused) {
  put("k", "old");
  std::filesystem::create_directory(file("sub"));
  std::filesystem::create_symlink("k", file("link"));
  std::filesystem::create_symlink("missing", file("dangling"));
  std::filesystem::create_hard_link(file("k"), file("hard"));
  const std::vector<std::pair<std::string, std::string>> same{
      {"k", "k"}, {"k", "./k"}, {"sub/../k", "k"}, {"link", "k"}, {"hard", "k"}, {"new", "new"},
      {"dangling", "missing"}, {"sub/../new", "./new"}, {file("k"), "k"},
  };
  for (const auto &pair : same) {
    cases({{{"crypto", "genkey", "--bits", "512", "--public-out", pair.first, "--private-out", pair.second}, "", 2, "",
            "lead to the same file"}});
    EXPECT_EQ("old", get("k"));
    EXPECT_FALSE(std::filesystem::exists(file("new")));
  }
  // Devices take both.
  cases({{{"crypto", "genkey", "--bits", "512", "--public-out", "/dev/null", "--private-out", "/dev/null"}, "", 0, "", ""}});
}

}  // namespace
