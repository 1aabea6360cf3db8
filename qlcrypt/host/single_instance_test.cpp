// MutexRunning between two real processes of this test executable, on every
// system.
#include "qlcrypt/host/single_instance.h"

#include <gtest/gtest.h>

#include <string>

#include "qlcrypt/platform/files.h"
#include "testsupport/self_process.h"
#include "testsupport/test_support.h"

namespace {

using testing_support::childFolder;
using testing_support::childRole;
using testing_support::SelfProcess;

// The claim's name, the same in both processes: after the shared folder.
std::string nameFor(const std::string &folder) { return "qlcrypt-test-" + folder.substr(folder.find_last_of("/\\") + 1); }

// One body serves three roles: the parent starts this executable again as holder or probe, and
// childRole picks the branch. Files in the shared folder set the order: held appears once the
// claim is made, and release lets the holder end.
TEST(SingleInstanceProcesses, SecondProcessIsRefusedUntilTheFirstEnds) {
  if (childRole() == "holder") {
    ASSERT_TRUE(MutexRunning(nullptr, "holder", true, nameFor(childFolder()).c_str()));
    // Written only after the claim, because the parent starts the probe as soon as it sees this
    // file.
    ASSERT_TRUE(platform::replaceFileAtomically(childFolder() + "/held", ""));
    ASSERT_TRUE(testing_support::waitForFile(childFolder() + "/release"));
    return;
  }
  if (childRole() == "probe") {
    EXPECT_FALSE(MutexRunning(nullptr, "probe", true, nameFor(childFolder()).c_str()));
    return;
  }
  testing_support::TempDir dir;
  testing_support::ScopedSetting locks("LOCK_DIR", dir.path());
  const std::string name = nameFor(dir.path());

  SelfProcess holder;
  ASSERT_TRUE(holder.start("holder", dir.path()));
  ASSERT_TRUE(testing_support::waitForFile(dir.file("held")));
  SelfProcess probe;
  ASSERT_TRUE(probe.start("probe", dir.path()));
  // A zero exit means the probe's own expectation held, so it was refused.
  EXPECT_EQ(probe.wait(), 0) << "a second process got the claim";
  EXPECT_FALSE(MutexRunning(nullptr, "parent", true, name.c_str()));

  // The claim goes with the process that held it.
  ASSERT_TRUE(platform::replaceFileAtomically(dir.file("release"), ""));
  EXPECT_EQ(holder.wait(), 0);
  // The parent now takes the claim itself, so the late probe is refused by a different holder than
  // the first one.
  EXPECT_TRUE(MutexRunning(nullptr, "parent", true, name.c_str()));
  SelfProcess late;
  ASSERT_TRUE(late.start("probe", dir.path()));
  EXPECT_EQ(late.wait(), 0) << "a second process got the claim";
}

}  // namespace
