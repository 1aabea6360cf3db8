#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "testsupport/write_fault_child.h"
#include "testsupport/write_faults.h"

namespace testing_support {

void checkStoreFaults(const Store &store) {
  using platform::WriteStep;
  using A = WriteFault::Action;
  auto fileSize = [&] {
    struct stat st;
    return stat(store.file.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : size_t{0};
  };
  store.writeOld();
  const std::string before = store.read();
  const size_t oldSize = fileSize();
  ASSERT_EQ(runInChild([&] { return store.writeNew() ? 0 : 1; }), 0) << "the write without a fault";
  const std::string after = store.read();
  ASSERT_NE(before, after) << "the write changes nothing";
  const size_t newSize = fileSize();
  // The bytes of the one write under test.
  const size_t written = store.appends ? newSize - oldSize : newSize;
  ASSERT_GT(written, 1u);

  std::vector<WriteFault> faults;
  for (A action : {A::Die, A::Fail}) {
    if (store.modules.empty()) break;
    for (size_t n : {size_t{0}, size_t{1}, written / 2, written - 1})
      if (n == 0 || action == A::Fail || !store.appends) faults.push_back(WriteFault::afterBytes(action, n));
    faults.push_back(WriteFault::at(action, WriteStep::Create));
    if (!store.appends)
      for (WriteStep step : {WriteStep::Sync, WriteStep::Rename}) faults.push_back(WriteFault::at(action, step));
  }
  if (!store.appends && !store.modules.empty()) faults.push_back(WriteFault::at(A::Die, WriteStep::SyncFolder));

  // A write that fails adds no file beside the store (it may clear what a
  // writer that died left).
  const std::string folder = store.file.substr(0, store.file.find_last_of('/'));
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto added = [&](const std::vector<std::string> &present) {
    std::vector<std::string> now = entries(), extra;
    std::set_difference(now.begin(), now.end(), present.begin(), present.end(), std::back_inserter(extra));
    return extra;
  };
  const int failed = store.reportsFailure ? 1 : 0;
  for (const WriteFault &fault : faults) {
    SCOPED_TRACE(fault.describe());
    store.writeOld();
    const auto present = entries();
    const int status = runWithWriteFault(fault, [&] { return store.writeNew() ? 0 : 1; }, store.modules);
    EXPECT_EQ(status, fault.action == A::Die ? kDiedAtFault : failed);
    EXPECT_EQ(store.read(), fault.strikesBeforeReplace() ? before : after);
    if (fault.action == A::Fail) {
      EXPECT_TRUE(added(present).empty()) << added(present)[0];
    }
  }

  SCOPED_TRACE("file size limit");
  store.writeOld();
  const auto present = entries();
  EXPECT_EQ(runWithFileSizeLimit(static_cast<rlim_t>(newSize / 2), [&] { return store.writeNew() ? 0 : 1; }),
            failed);
  EXPECT_EQ(store.read(), before);
  EXPECT_TRUE(added(present).empty()) << added(present)[0];
}

}  // namespace testing_support
