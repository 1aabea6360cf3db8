#include "testsupport/write_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include "testsupport/self_process.h"
#include "testsupport/temp_dir.h"

namespace testing_support {
namespace {

// The role of a writer: the prefix, the number of the call in the test that
// started it, and the fault (action, step, bytes) unless it writes freely.
constexpr char kWriterRole[] = "write-fault";
// A writer ends with this plus body's result.
constexpr int kResultBase = 100;

WriteFault &armed() {
  static WriteFault f;
  return f;
}

bool faultHook(platform::WriteStep step, const char *, size_t offset, size_t *length) {
  const WriteFault &f = armed();
  if (step != f.step) return true;
  if (step == platform::WriteStep::Data && offset < f.bytes) {
    if (*length > f.bytes - offset) *length = f.bytes - offset;
    return true;
  }
  if (f.action == WriteFault::Action::Die) endThisProcess(kDiedAtFault);
  return false;
}

// The number of this call among the fault calls of the current test; the
// second process counts its calls alike to find the one it plays.
int nextCall() {
  static const ::testing::TestInfo *test = nullptr;
  static int next = 0;
  const ::testing::TestInfo *now = ::testing::UnitTest::GetInstance()->current_test_info();
  if (now != test) {
    test = now;
    next = 0;
  }
  return next++;
}

// In the writer started for call: arms its fault, runs body and ends the
// process. Returns anywhere else.
void playWriter(int call, const std::function<int()> &body, const std::vector<HookSetter> &modules) {
  std::istringstream role(childRole());
  std::string prefix;
  int played = -1;
  if (!(role >> prefix >> played) || prefix != kWriterRole || played != call) return;
  int action = 0, step = 0;
  size_t bytes = 0;
  if (role >> action >> step >> bytes) {
    armed() = {static_cast<WriteFault::Action>(action), static_cast<platform::WriteStep>(step), bytes};
    for (HookSetter set : modules) set(faultHook);
  }
  endThisProcess(kResultBase + body());
}

// In the first process: the writer of call, with fault armed (none: it writes
// freely), over this process's TempDirs.
int runWriter(int call, const WriteFault *fault) {
  std::ostringstream role;
  role << kWriterRole << ' ' << call;
  if (fault) role << ' ' << static_cast<int>(fault->action) << ' ' << static_cast<int>(fault->step) << ' ' << fault->bytes;
  SelfProcess writer;
  const auto old = platform::environmentVariable(kSharedTempDirsVariable);
  platform::setEnvironmentVariable(kSharedTempDirsVariable, TempDir::alive());
  const bool started = writer.start(role.str());
  platform::setEnvironmentVariable(kSharedTempDirsVariable, old);
  if (!started) return -1;
  const int code = writer.wait();
  if (code == kDiedAtFault) return code;
  return code >= kResultBase && code < kResultBase + 100 ? code - kResultBase : -1;
}

size_t fileSize(const std::string &file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::u8path(file), ec);
  return ec ? 0 : static_cast<size_t>(size);
}

}  // namespace

std::string WriteFault::describe() const {
  static const char *const steps[] = {"create", "data", "sync", "rename", "sync folder"};
  std::string s = action == Action::Die ? "die at " : "fail at ";
  s += steps[static_cast<int>(step)];
  if (step == platform::WriteStep::Data) s += " after " + std::to_string(bytes) + " bytes";
  return s;
}

bool writerProcess() { return childRole().rfind(kWriterRole, 0) == 0; }

int runWithWriteFault(const WriteFault &fault, const std::function<int()> &body,
                      const std::vector<HookSetter> &modules) {
  const int call = nextCall();
  playWriter(call, body, modules);
  if (writerProcess()) return -1;  // the writer of a later call
  return runWriter(call, &fault);
}

void checkStoreFaults(const Store &store) {
  using platform::WriteStep;
  using A = WriteFault::Action;
  auto write = [&] { return store.writeNew() ? 0 : 1; };
  const int call = nextCall();
  playWriter(call, write, store.modules);
  if (writerProcess()) return;

  store.writeOld();
  const std::string before = store.read();
  const size_t oldSize = fileSize(store.file);
  ASSERT_EQ(runWriter(call, nullptr), 0) << "the write without a fault";
  const std::string after = store.read();
  ASSERT_NE(before, after) << "the write changes nothing";
  const size_t newSize = fileSize(store.file);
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
  if (!store.appends && !store.modules.empty() && replaceSyncsFolder())
    faults.push_back(WriteFault::at(A::Die, WriteStep::SyncFolder));

  // A write that fails adds no file beside the store (it may clear what a
  // writer that died left).
  const std::filesystem::path folder = std::filesystem::u8path(store.file).parent_path();
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().generic_u8string());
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
    EXPECT_EQ(runWriter(call, &fault), fault.action == A::Die ? kDiedAtFault : failed);
    EXPECT_EQ(store.read(), fault.strikesBeforeReplace() ? before : after);
    if (fault.action == A::Fail) {
      EXPECT_TRUE(added(present).empty()) << added(present)[0];
    }
  }

  SCOPED_TRACE("file size limit");
  store.writeOld();
  const auto present = entries();
  const std::optional<int> limited = runWithFileSizeLimit(newSize / 2, write);
  if (!limited) {
    if (faults.empty()) GTEST_SKIP() << "no fault to inject into this store on this system";
    return;
  }
  EXPECT_EQ(*limited, failed);
  EXPECT_EQ(store.read(), before);
  EXPECT_TRUE(added(present).empty()) << added(present)[0];
}

}  // namespace testing_support
