// The registry and the single-instance check on the real system (under Wine in CI).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qlcrypt/host/registry.h"
#include "qlcrypt/host/single_instance.h"

// Gives the root handles of windows.h as plain integers, so a caller can use them without any
// Windows type.
std::vector<std::uintptr_t> systemRootKeys() {
  return {reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT), reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER),
          reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE), reinterpret_cast<std::uintptr_t>(HKEY_USERS),
          reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_CONFIG)};
}

namespace {

class Win32Registry : public ::testing::Test {
 protected:
  // The process id and the test name make the key unique, so parallel runs and the tests of one
  // run don't see each other's values.
  const std::string key = "Software\\qlcrypt-test\\" + std::to_string(GetCurrentProcessId()) + "\\" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Runs also when an ASSERT ends the test body early, so the key doesn't outlive a failed test.
  ~Win32Registry() override { RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str()); }
};

TEST_F(Win32Registry, WrittenValuesReadBack) {
  StringMap values{{"InstallPath", "C:\\app\\"}, {"Language", "chn"}, {"Empty", ""}};
  ASSERT_TRUE(WriteReg(HKEY_CURRENT_USER, key, values));
  // The stale entry must vanish: ReadReg clears the map once the key is open.
  StringMap back{{"stale", "x"}};
  ASSERT_TRUE(ReadReg(HKEY_CURRENT_USER, key, back));
  EXPECT_EQ(back, values);
  // A key that can't be opened must leave the map as it was.
  StringMap untouched{{"keep", "1"}};
  EXPECT_FALSE(ReadReg(HKEY_CURRENT_USER, key + "\\missing", untouched));
  EXPECT_EQ(untouched, (StringMap{{"keep", "1"}}));
}

TEST_F(Win32Registry, ValuesLongerThanTheBufferAreSkipped) {
  // WriteReg adds a zero byte: 255 + 1 = 256 bytes just fit, while 299 + 1 = 300 don't, and that
  // value is skipped without failing the read.
  ASSERT_TRUE(WriteReg(HKEY_CURRENT_USER, key, {{"fits", std::string(255, 'a')}, {"long", std::string(299, 'b')}}));
  StringMap back;
  ASSERT_TRUE(ReadReg(HKEY_CURRENT_USER, key, back));
  EXPECT_EQ(back, (StringMap{{"fits", std::string(255, 'a')}}));
}

// Within one process the section exists after the first claim, so a second
// claim of the same name is refused, as in another process.
TEST(Win32SingleInstance, SecondClaimOfANameIsRefused) {
  const std::string name = "qlcrypt-test-instance-" + std::to_string(GetCurrentProcessId());
  EXPECT_TRUE(MutexRunning(nullptr, "first", true, name.c_str()));
  EXPECT_FALSE(MutexRunning(nullptr, "second", true, name.c_str()));
  // With false as the third argument, the name claimed above is not refused.
  EXPECT_TRUE(MutexRunning(nullptr, nullptr, false, name.c_str()));
}

}  // namespace
