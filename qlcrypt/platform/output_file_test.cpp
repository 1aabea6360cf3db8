// Output files: the file there keeps its content until the new one is whole,
// whatever step the writer dies or fails at; a device is written as it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/output_file.h"
#include "testsupport/test_support.h"
#include "testsupport/write_faults.h"

using testing_support::TempDir;

namespace {

// The new content in pieces, as the tool's streamed commands write it.
bool writeInPieces(const std::string &path, const std::string &content, bool ownerOnly) {
  platform::OutputFile out;
  int error = 0;
  if (!out.open(path, ownerOnly, &error)) return false;
  for (size_t at = 0; at < content.size(); at += 1000)
    if (!out.write(content.data() + at, std::min<size_t>(1000, content.size() - at), &error)) return false;
  return out.commit(&error);
}

TEST(OutputFile, AFileThereIsOldOrNewWhateverStepTheWriterStopsAt) {
  TempDir dir;
  const std::string path = dir.file("report.txt");
  std::string content;
  for (int i = 0; content.size() < 10000; ++i) content += "line " + std::to_string(i) + "\n";
  for (bool ownerOnly : {false, true}) {
    SCOPED_TRACE(ownerOnly ? "secret" : "plain");
    testing_support::Store store;
    store.writeOld = [&] { ASSERT_TRUE(platform::replaceFileAtomically(path, "old content\n")); };
    store.writeNew = [&] { return writeInPieces(path, content, ownerOnly); };
    store.read = [&] {
      std::string out;
      return platform::readWholeFile(path, out) ? out : std::string("missing");
    };
    store.file = path;
    testing_support::checkStoreFaults(store);
  }
}

TEST(OutputFile, AnAbandonedWriteLeavesNothingNew) {
  TempDir dir;
  const std::string path = dir.file("out");
  ASSERT_TRUE(platform::replaceFileAtomically(path, "old"));
  {
    platform::OutputFile out;
    int error = 0;
    ASSERT_TRUE(out.open(path, false, &error));
    EXPECT_TRUE(out.replacing());
    EXPECT_FALSE(out.direct());
    ASSERT_TRUE(out.write("new", 3, &error));
  }
  std::string got;
  ASSERT_TRUE(platform::readWholeFile(path, got));
  EXPECT_EQ("old", got);
  EXPECT_EQ(1u, platform::listDirectory(dir.path()).size());  // no temporary left

  // What cannot be written says why, and makes nothing.
  platform::OutputFile out;
  int error = 0;
  EXPECT_FALSE(out.open(dir.file("missing/out"), false, &error));
  EXPECT_EQ(ENOENT, error);
  EXPECT_FALSE(out.open(dir.path(), false, &error));
  EXPECT_EQ(EISDIR, error);
}

TEST(OutputFile, TheNullDeviceIsWrittenAsItIs) {
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  platform::OutputFile out;
  int error = 0;
  ASSERT_TRUE(out.open(device, true, &error)) << error;
  EXPECT_TRUE(out.direct());
  EXPECT_TRUE(out.write("secret", 6, &error));
  EXPECT_TRUE(out.commit(&error));
}

}  // namespace
