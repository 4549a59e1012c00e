#include "jet/env/helper_thread.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

namespace jet {

void runWithHelper(const std::function<void()>& own, const std::function<void()>& helper,
                   const std::function<void()>& waiting) {
  std::exception_ptr helperFailed;
  std::atomic<bool> helperDone{false};
  // What the helper runs keeps no thread_local object with a destructor: the MinGW
  // runtime frees a thread's storage before it runs them.
  auto runHelper = [&] {
    try {
      helper();
    } catch (...) {
      helperFailed = std::current_exception();
    }
    helperDone = true;
  };
  std::thread thread;
  try {
    thread = std::thread(runHelper);
  } catch (const std::system_error&) {
    runHelper();  // no thread to be had: one after the other
  }
  std::exception_ptr ownFailed;
  try {
    own();
  } catch (...) {
    ownFailed = std::current_exception();
  }
  try {
    while (waiting && !helperDone) {
      waiting();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (...) {
    if (!ownFailed) ownFailed = std::current_exception();
  }
  if (thread.joinable()) thread.join();
  if (ownFailed) std::rethrow_exception(ownFailed);
  if (helperFailed) std::rethrow_exception(helperFailed);
}

}  // namespace jet
