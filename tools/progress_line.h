// jettool's progress line on standard error: "writing  1200 of 5000 pages (24%),
// 3100 pages/s, 1 s left", redrawn in place. Shown only when standard error is a
// terminal and the work has run longer than a second (JETTOOL_PROGRESS_AFTER sets
// that delay in seconds, for tests), so scripts and logs never see it.
#pragma once

#include <chrono>
#include <cstdint>

#include "jet/progress.h"

class ProgressLine : public jet::Progress {
 public:
  // `wanted` false (--quiet) shows nothing.
  explicit ProgressLine(bool wanted);
  ~ProgressLine() override;
  void advance(Stage stage, uint64_t done, uint64_t total) override;

 private:
  using Clock = std::chrono::steady_clock;
  void draw(uint64_t done, uint64_t total, Clock::time_point now);
  void endLine();

  bool enabled_;
  Clock::duration delay_;
  Clock::time_point start_;
  Clock::time_point stageStart_;
  Clock::time_point lastDrawn_;
  Stage stage_ = Stage::kReading;
  int lastLength_ = 0;
  bool started_ = false;   // a stage has reported
  bool drawn_ = false;     // the current stage's line is on the terminal
  bool finished_ = false;  // the current stage's line shows its total
};
