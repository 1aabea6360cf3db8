/*
 * Exercises BMutex across threads: recursive locking, timeouts, unlocking without owning, an owner
 * thread that ends, a mutex with no lock behind it, and the scope guard. Failures arrive as
 * exceptions, which thrownText turns into text that can be compared. Because the owner can lock
 * again, whether the mutex is held is asked from a second thread through freeForOtherThread.
 */
#include "qlcrypt/host/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/emulator.h"

namespace {

const std::uint32_t kNow = 0;

// The text of the BMutexException that fn throws, or "" when it throws none.
template <typename Fn>
std::string thrownText(Fn fn) {
  try {
    fn();
  } catch (const BMutexException &e) {
    return e.Text();
  }
  return "";
}

// Whether another thread can take the mutex at once (it lets it go again).
bool freeForOtherThread(BMutex &m) {
  // The async policy matters: a deferred call would run in the caller's own thread at get(), where
  // a recursive mutex lets its owner in.
  return std::async(std::launch::async, [&] {
           try {
             m.lock(kNow);
           } catch (const BMutexException &) {
             return false;
           }
           m.unlock();
           return true;
         }).get();
}

TEST(BMutex, RecursiveForItsOwner) {
  BMutex m;
  EXPECT_EQ(m.ErrorCode(), 0);
  m.lock(kNow);
  m.lock(BMutex::WAIT_FOREVER);
  EXPECT_FALSE(freeForOtherThread(m));
  m.unlock();
  // Two locks need two unlocks; after the first one the mutex still belongs to this thread.
  EXPECT_FALSE(freeForOtherThread(m));
  m.unlock();
  EXPECT_TRUE(freeForOtherThread(m));
}

TEST(BMutex, TimeoutsAndWrongUnlocks) {
  BMutex m;
  // locked holds back the checks until the owner has the mutex; release keeps it held until they
  // are done.
  std::promise<void> locked, release;
  std::thread owner([&] {
    m.lock(BMutex::WAIT_FOREVER);
    locked.set_value();
    release.get_future().wait();
    m.unlock();
  });
  locked.get_future().wait();
  const std::uint32_t shortWait = 20;
  EXPECT_EQ(thrownText([&] { m.lock(kNow); }), "wait time out");
  EXPECT_EQ(thrownText([&] { m.lock(shortWait); }), "wait time out");
  EXPECT_EQ(thrownText([&] { m.unlock(); }), "mutex error");  // held by the other thread
  release.set_value();
  owner.join();
  EXPECT_EQ(thrownText([&] { m.unlock(); }), "mutex error");  // held by nobody

  // A waiter with a long timeout gets the mutex when the owner lets it go.
  std::promise<void> locked2;
  std::thread owner2([&] {
    m.lock(kNow);
    locked2.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m.unlock();
  });
  locked2.get_future().wait();
  const std::uint32_t longWait = 60000;
  // Blocks for about 30 ms of the 60000 allowed; empty text means the lock was taken, so this
  // thread must unlock it.
  EXPECT_EQ(thrownText([&] { m.lock(longWait); }), "");
  m.unlock();
  owner2.join();
}

TEST(BMutex, OwnerThreadEndingWhileHoldingHandsItOver) {
  if (testing_support::underEmulator())
    GTEST_SKIP() << "the emulator has no robust futex lists: an ended owner is not seen";
  BMutex m;
  // The join makes sure the owner has ended, so even a zero timeout must succeed next.
  std::thread([&] { m.lock(kNow); }).join();
  EXPECT_EQ(thrownText([&] { m.lock(kNow); }), "");
  m.unlock();
  EXPECT_TRUE(freeForOtherThread(m));
}

struct UnavailableMutex : BMutex {
  UnavailableMutex() : BMutex(Unavailable{}, 12) {}
};

TEST(BMutex, WithoutALock) {
  UnavailableMutex m;
  EXPECT_EQ(m.ErrorCode(), 12);
  EXPECT_EQ(thrownText([&] { m.lock(kNow); }), "mutex internal error");
  EXPECT_EQ(thrownText([&] { m.unlock(); }), "mutex handle error");
  EXPECT_EQ(thrownText([&] { BMutex::Mutex guard(&m); }), "mutex internal error");
  // Should unlock not throw, this block would pass unnoticed; the check of its text above covers
  // that case.
  try {
    m.unlock();
  } catch (const BMutexException &e) {
    EXPECT_EQ(e.Message(), std::string("mutex handle error", 19));  // the text and its zero
    EXPECT_EQ(e.Code(), 1);
  }
}

TEST(BMutexGuard, ExcludesOtherThreadsForItsScope) {
  BMutex m;
  {
    BMutex::Mutex none(nullptr);
    BMutex::Mutex guard(&m);
    EXPECT_FALSE(freeForOtherThread(m));
  }
  EXPECT_TRUE(freeForOtherThread(m));

  // A failing unlock in the destructor is swallowed.
  EXPECT_NO_THROW({
    BMutex::Mutex guard(&m);
    m.unlock();
  });
  // The explicit unlock used up the guard's only lock, so the destructor's own unlock had nothing
  // to release.
  EXPECT_TRUE(freeForOtherThread(m));

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        BMutex::Mutex guard(&m);
        BMutex::Mutex again(&m);  // recursive within one thread
        // Reading, yielding and then writing invites lost updates; only real exclusion brings 4
        // threads of 2000 rounds to 8000.
        long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}

}  // namespace
