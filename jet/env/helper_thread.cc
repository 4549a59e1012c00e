#include "jet/env/helper_thread.h"

#include <algorithm>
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

std::vector<std::vector<size_t>> shareLargestFirst(const std::vector<uint64_t>& sizes, size_t workers) {
  std::vector<size_t> order(sizes.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  std::vector<std::vector<size_t>> shares(workers);
  std::vector<uint64_t> load(workers, 0);
  for (size_t k : order) {
    const size_t least = size_t(std::min_element(load.begin(), load.end()) - load.begin());
    shares[least].push_back(k);
    load[least] += sizes[k] + 1;
  }
  return shares;
}

}  // namespace jet
