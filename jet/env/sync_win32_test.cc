// The Windows build's locks and condition variables, as the 32-bit build runs them:
// a lock keeps every other thread out, a waiter wakes when told and only then, and
// a wait with a timeout comes back after it, holding the lock either way. Waits
// here have timeouts, so that a wake-up that never comes fails the test instead of
// hanging it.
#include "jet/env/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace jet {
namespace {

using std::chrono::milliseconds;
constexpr auto kLongEnough = std::chrono::seconds(20);

TEST(Sync, TheLockKeepsOtherThreadsOut) {
  Mutex mutex;
  uint64_t count = 0;  // not atomic: only the lock keeps it whole
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100000; ++i) {
        std::lock_guard<Mutex> hold(mutex);
        ++count;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(count, 400000u);

  std::unique_lock<Mutex> held(mutex);
  bool taken = true;
  std::thread([&] { taken = mutex.try_lock(); }).join();
  EXPECT_FALSE(taken) << "taken while held";
  held.unlock();
  std::thread([&] {
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  }).join();
  EXPECT_TRUE(taken) << "not taken once free";
}

// Two threads take turns, each waking the other: every wake-up must arrive.
TEST(Sync, WaitersWakeWhenTold) {
  Mutex mutex;
  CondVar changed;
  int turn = 0;
  std::vector<int> order;
  auto play = [&](int me) {
    for (int i = 0; i < 1000; ++i) {
      std::unique_lock<Mutex> hold(mutex);
      if (!changed.wait_for(hold, kLongEnough, [&] { return turn % 2 == me; })) return;
      order.push_back(me);
      ++turn;
      changed.notify_one();
    }
  };
  std::thread other(play, 1);
  play(0);
  other.join();
  ASSERT_EQ(order.size(), 2000u);
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], int(i % 2)) << "turn " << i;

  // One notify_all wakes every waiter.
  bool go = false;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t) {
    waiters.emplace_back([&] {
      std::unique_lock<Mutex> hold(mutex);
      if (changed.wait_for(hold, kLongEnough, [&] { return go; })) ++woken;
    });
  }
  std::this_thread::sleep_for(milliseconds(50));
  {
    std::lock_guard<Mutex> hold(mutex);
    go = true;
  }
  changed.notify_all();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
}

TEST(Sync, AWaitWithATimeoutComesBackHoldingTheLock) {
  Mutex mutex;
  CondVar changed;
  bool ready = false;
  std::unique_lock<Mutex> hold(mutex);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(changed.wait_for(hold, milliseconds(30), [&] { return ready; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
  bool taken = true;
  std::thread([&] { taken = mutex.try_lock(); }).join();
  EXPECT_FALSE(taken) << "the lock was not held after the timeout";

  std::thread setter([&] {
    std::lock_guard<Mutex> other(mutex);
    ready = true;
    changed.notify_one();
  });
  EXPECT_TRUE(changed.wait_for(hold, kLongEnough, [&] { return ready; }));
  hold.unlock();
  setter.join();
}

}  // namespace
}  // namespace jet
