#include "jet/env/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace jet {
namespace {

struct FailureCase {
  const char* name;
  bool ownFails, helperFails;
  const char* rethrown;  // nullptr: none
};

const FailureCase kFailures[] = {
    {"neither fails", false, false, nullptr},
    {"own work fails", true, false, "own"},
    {"helper fails", false, true, "helper"},
    {"both fail", true, true, "own"},
};

// Whatever fails, both shares run to their end before the call returns, and the
// failure told is the one of the work that comes first.
TEST(HelperThread, BothSharesRunAndTheOwnFailureComesFirst) {
  for (const FailureCase& c : kFailures) {
    std::atomic<int> ran{0};
    std::string rethrown;
    try {
      runWithHelper(
          [&] {
            ++ran;
            if (c.ownFails) throw std::runtime_error("own");
          },
          [&] {
            ++ran;
            if (c.helperFails) throw std::runtime_error("helper");
          });
    } catch (const std::runtime_error& e) {
      rethrown = e.what();
    }
    EXPECT_EQ(ran, 2) << c.name;
    EXPECT_EQ(rethrown, c.rethrown ? c.rethrown : "") << c.name;
  }
}

// The caller keeps reporting while it waits for the helper: here the helper is
// done only once the caller has waited.
TEST(HelperThread, TheCallerIsToldToWaitWhileTheHelperWorks) {
  std::atomic<int> waits{0};
  runWithHelper([] {},
                [&] {
                  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                  while (waits < 3 && std::chrono::steady_clock::now() < giveUp) {
                  }
                },
                [&] { ++waits; });
  EXPECT_GE(waits, 3);
}

}  // namespace
}  // namespace jet
