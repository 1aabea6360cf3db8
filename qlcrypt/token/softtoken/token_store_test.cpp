// The token store: every change is one read-modify-write under the record's
// lock, so concurrent writers of threads and processes lose no change, and a
// record that cannot be read is never overwritten.
#include "qlcrypt/token/softtoken/internal/token_store.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "qlcrypt/platform/files.h"
#include "testsupport/file_bytes.h"
#include "testsupport/self_process.h"
#include "testsupport/test_support.h"
#include "qlcrypt/token/softtoken/testing/sample_record.h"

namespace {

using tessel::TokenRecord;
using tessel::TokenStore;

// Gives each test a fresh temporary TOKEN_DIR holding one token.
class TokenStoreTest : public ::testing::Test {
 protected:
  TokenStoreTest() {
    TokenRecord r = testing_support::sampleRecord();
    // The sample record starts with 2 failures; zero lets the tests compare the count directly
    // with the number of updates.
    r.failures = 0;
    EXPECT_TRUE(TokenStore::create(folder_, r));
  }

  // Adds one to the failure count as one change.
  static bool countOne(const std::string &folder) {
    return TokenStore::update(folder, [](TokenRecord &r) {
             ++r.failures;
             return true;
           }) == TokenStore::Update::Written;
  }

  long failures() {
    TokenRecord r;
    EXPECT_TRUE(TokenStore::load(folder_, r));
    return r.failures;
  }

  // Members are initialised in the order of declaration, so dir_ has to stay first: the setting
  // and the folder name are both built from its path.
  testing_support::TempDir dir_;
  testing_support::ScopedSetting tokenDir_{"TOKEN_DIR", dir_.path()};
  std::string folder_ = dir_.path() + "/1000200030004000";
};

TEST_F(TokenStoreTest, ChangesAreKeptOrNot) {
  EXPECT_EQ(TokenStore::list(), std::vector<std::string>{folder_});
  // The first token's record file is already there, so create returns before it writes the empty
  // record passed here.
  EXPECT_FALSE(TokenStore::create(folder_, TokenRecord())) << "a second token in the same folder";
  EXPECT_TRUE(countOne(folder_));
  EXPECT_EQ(failures(), 1);
  EXPECT_EQ(TokenStore::update(folder_,
                               [](TokenRecord &r) {
                                 r.failures = 99;
                                 return false;
                               }),
            TokenStore::Update::Unchanged);
  EXPECT_EQ(failures(), 1) << "a change that declines keeps nothing";
}

TEST_F(TokenStoreTest, UnreadableRecordIsNotOverwritten) {
  const std::string record = TokenStore::recordPath(folder_);
  // Cut off inside the number line, without a line feed or an end line, so the reader refuses it.
  testing_support::writeFile(record, "format=tessel-token-1\nnumber=31");
  bool called = false;
  EXPECT_EQ(TokenStore::update(folder_,
                               [&](TokenRecord &) {
                                 called = true;
                                 return true;
                               }),
            TokenStore::Update::ReadFailed);
  // The callback must not see a half-read record, and its true must not lead to a write; the file
  // is compared next to confirm that its bytes are unchanged.
  EXPECT_FALSE(called);
  EXPECT_EQ(testing_support::readFile(record), "format=tessel-token-1\nnumber=31");
  TokenRecord r;
  EXPECT_FALSE(TokenStore::load(folder_, r));
}

// The other processes (role "counter") count in the parent's token folder.
TEST_F(TokenStoreTest, ConcurrentUpdatesLoseNoChange) {
  // 2 processes with 2 threads of 20 rounds each make 80 updates. An update that read the count
  // before another one had written it would leave the total below 80.
  constexpr int kProcesses = 2, kThreads = 2, kRounds = 20;
  auto countMany = [](const std::string &folder) {
    std::vector<std::thread> threads;
    bool ok = true;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i)
          if (!countOne(folder)) ok = false;
      });
    for (std::thread &t : threads) t.join();
    return ok;
  };
  // The child process runs this same test. It counts in the parent's folder, not in the one its
  // own fixture made, and returns here before it would start children of its own.
  if (testing_support::childRole() == "counter") {
    EXPECT_TRUE(countMany(testing_support::childFolder()));
    return;
  }
  // One child fewer than kProcesses, since the parent counts as well. The children are started
  // first so that their updates can overlap with the parent's.
  std::deque<testing_support::SelfProcess> children(kProcesses - 1);
  for (auto &child : children) ASSERT_TRUE(child.start("counter", folder_));
  EXPECT_TRUE(countMany(folder_));
  // Each child has to finish before the total is read, or updates still under way would be missing
  // from it. The exit code also carries a failed expectation in the child back to the parent.
  for (auto &child : children) EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(failures(), kProcesses * kThreads * kRounds);
}

}  // namespace
