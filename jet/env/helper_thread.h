// Work split between the calling thread and one helper thread. The calling thread
// stays the one that reports progress (read/progress_file.h): once its own share is
// done it keeps reporting, every 10 ms, until the helper's share is done too, so
// that a window fed from its reports keeps painting.
#pragma once

#include <functional>

namespace jet {

// Runs `own` here and `helper` on a thread of its own at once, or `helper` first
// and then `own` when the system has no thread to give. Calls `waiting` (when set)
// every 10 ms while the helper is still at work after `own`. Returns once both are
// done, and rethrows the failure of `own`, else that of `helper`.
void runWithHelper(const std::function<void()>& own, const std::function<void()>& helper,
                   const std::function<void()>& waiting = {});

}  // namespace jet
