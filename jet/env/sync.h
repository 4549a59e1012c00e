// The locks and condition variables the engine's threads meet at. Elsewhere they
// are the standard library's. On Windows they are the system's slim locks and
// condition variables: the MinGW runtime's std::mutex and std::condition_variable
// wait on events and semaphores, and under Wine every such wait, and every wake-up
// of a waiting thread, is a round trip to Wine's server, where the slim ones wait
// in the process itself. Both are used as the standard ones are, with
// std::lock_guard and std::unique_lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace jet {

#ifdef _WIN32

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class CondVar;
  void* lock_ = nullptr;  // an SRWLOCK, unlocked while all zeros
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  void notify_one();
  void notify_all();
  template <class Ready>
  void wait(std::unique_lock<Mutex>& hold, Ready ready) {
    while (!ready()) sleepFor(hold, kForever);
  }
  // Whether `ready` held before `timeout` was over.
  template <class Rep, class Period, class Ready>
  bool wait_for(std::unique_lock<Mutex>& hold, std::chrono::duration<Rep, Period> timeout, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ready();
      // A wait longer than the system takes at once is made of several.
      sleepFor(hold, static_cast<unsigned long>(std::min<long long>(left.count(), kForever - 1)));
    }
    return true;
  }

 private:
  static constexpr unsigned long kForever = 0xFFFFFFFF;
  void sleepFor(std::unique_lock<Mutex>& hold, unsigned long milliseconds);
  void* variable_ = nullptr;  // a CONDITION_VARIABLE, with no waiter while all zeros
};

#else

using Mutex = std::mutex;
using CondVar = std::condition_variable;

#endif

}  // namespace jet
