#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "qlcrypt/platform/map_file.h"
#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"

namespace {

TEST(MapFile, MapsTheBytesOfAFileAndNamesWhyNot) {
  testing_support::TempDir dir;
  std::string bytes("mapped\0bytes\xff", 13);
  testing_support::writeFile(dir.file("f"), bytes);
  testing_support::writeFile(dir.file("empty"), "");
  platform::FileView view;
  int error = 0;
  ASSERT_TRUE(platform::mapFile(dir.file("f"), view, &error));
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(view.data), view.size));
  platform::unmapFile(view);
  EXPECT_EQ(nullptr, view.data);
  ASSERT_TRUE(platform::mapFile(dir.file("empty"), view, &error));
  EXPECT_EQ(0u, view.size);
  platform::unmapFile(view);

  const std::pair<std::string, int> failures[] = {{dir.file("missing"), ENOENT}, {dir.path(), EISDIR}};
  for (const auto &f : failures) {
    EXPECT_FALSE(platform::mapFile(f.first, view, &error)) << f.first;
    EXPECT_EQ(f.second, error) << f.first;
    EXPECT_EQ(nullptr, view.data);
  }
}

}  // namespace
