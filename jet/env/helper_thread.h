// Work split between the calling thread and one helper thread. The calling thread
// stays the one that reports progress (read/progress_file.h): once its own share is
// done it keeps reporting, every 10 ms, until the helper's share is done too, so
// that a window fed from its reports keeps painting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace jet {

// Runs `own` here and `helper` on a thread of its own at once, or `helper` first
// and then `own` when the system has no thread to give. Calls `waiting` (when set)
// every 10 ms while the helper is still at work after `own`. Returns once both are
// done, and rethrows the failure of `own`, else that of `helper`.
void runWithHelper(const std::function<void()>& own, const std::function<void()>& helper,
                   const std::function<void()>& waiting = {});

// Items of the given sizes shared out among `workers`: the largest first, each to
// the worker with the least so far (counting each item one more than its size, so
// that empty ones spread too), so that the workers finish close together. The same
// sizes give the same shares, each in the same order, on every run. Returns the
// items' places in `sizes`, per worker.
std::vector<std::vector<size_t>> shareLargestFirst(const std::vector<uint64_t>& sizes, size_t workers);

}  // namespace jet
