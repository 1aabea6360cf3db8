// Code outside platform/ includes no <windows.h>: it names the root keys
// through platform/registry_store.h. Those are the system's own keys on
// either width (on 64 bits the 32-bit values sign-extended, as <windows.h>
// gives them; zero-extended they are no keys at all).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qlcrypt/host/registry.h"

// The root keys as <windows.h> spells them (host_win32_test.cpp), in the
// order of the list below.
std::vector<std::uintptr_t> systemRootKeys();

namespace {

TEST(Win32RegistryRoots, SeamSpellingIsTheSystems) {
  const std::vector<std::uintptr_t> seam = {
      reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT), reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER),
      reinterpret_cast<std::uintptr_t>(HKEY_LOCAL_MACHINE), reinterpret_cast<std::uintptr_t>(HKEY_USERS),
      reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_CONFIG)};
  EXPECT_EQ(seam, systemRootKeys());
  // A key that every Windows has, read through the seam's spelling.
  StringMap values;
  EXPECT_TRUE(ReadReg(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", values));
  EXPECT_FALSE(values.empty());
}

}  // namespace
